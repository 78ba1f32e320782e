#pragma once
// The service's answer to an attribution; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct AttributionResponse {
    QString token;
    std::optional<QString> userId {};

    bool operator==(const AttributionResponse&) const = default;

    [[nodiscard]] static AttributionResponse decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
