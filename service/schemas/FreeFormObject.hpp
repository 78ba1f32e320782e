#pragma once
// A free-form object of a schema: any JSON object, its members kept as read
// (null members included) and written back as they are; an empty one is
// written as {}. Reading anything but an object fails.

#include "platform/json/Value.hpp"

namespace veltrin::Components::Schemas {

struct FreeFormObject {
    platform::json::Object additionalProperties;

    bool operator==(const FreeFormObject&) const = default;

    [[nodiscard]] static FreeFormObject decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const { return additionalProperties; }
};

} // namespace veltrin::Components::Schemas
