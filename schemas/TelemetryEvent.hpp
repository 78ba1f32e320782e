#pragma once
// One analytics event in a telemetry ingest request, coded by the rules in
// schemas/Coding.hpp: the envelope's fields and the event's own in one object.

#include "platform/json/Value.hpp"
#include "schemas/FreeFormObject.hpp"
#include "schemas/TelemetryEnvelope.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct TelemetryEvent {
    using UserPropertiesPayload = FreeFormObject;

    TelemetryEnvelope envelope;
    QString event;
    std::optional<UserPropertiesPayload> userProperties {};

    bool operator==(const TelemetryEvent&) const = default;

    [[nodiscard]] static TelemetryEvent decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
