#pragma once
// One analytics event in a telemetry ingest request, coded by the rules in
// schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/FreeFormObject.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct TelemetryEvent {
    using AttributesPayload = FreeFormObject;
    using UserPropertiesPayload = FreeFormObject;

    qint64 time;
    std::optional<QString> serviceVersion {};
    std::optional<QString> osVersion {};
    std::optional<QString> userId {};
    std::optional<QString> deviceId {};
    std::optional<QString> sessionId {};
    std::optional<QString> traceId {};
    std::optional<QString> locale {};
    std::optional<QString> tz {};
    std::optional<AttributesPayload> attributes {};
    QString event;
    std::optional<UserPropertiesPayload> userProperties {};

    bool operator==(const TelemetryEvent&) const = default;

    [[nodiscard]] static TelemetryEvent decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
