#pragma once
// Training material counted by the service, in seconds; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct Dataset {
    qint64 collected;
    qint64 required;

    bool operator==(const Dataset&) const = default;

    [[nodiscard]] static Dataset decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
