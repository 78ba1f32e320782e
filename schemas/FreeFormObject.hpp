#pragma once
// A free-form object of a schema: any JSON object, its members kept as read
// (null members included) and written back as they are; an empty one is
// written as {}. A whole number that fits in 64 bits reads as an integer at
// any depth, so 2.0 is written back as 2. Reading anything but an object fails.

#include "platform/json/Value.hpp"

namespace veltrin::Components::Schemas {

struct FreeFormObject {
    platform::json::Object additionalProperties;

    bool operator==(const FreeFormObject&) const = default;

    [[nodiscard]] static FreeFormObject decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const { return additionalProperties; }
};

} // namespace veltrin::Components::Schemas
