#pragma once
// The properties of one user in a telemetry ingest request, coded by the rules
// in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/FreeFormObject.hpp"

#include <QString>

namespace veltrin::Components::Schemas {

struct TelemetryPerson {
    using UserPropertiesPayload = FreeFormObject;

    QString userId;
    qint64 firstSeen;
    qint64 version;
    UserPropertiesPayload userProperties;

    bool operator==(const TelemetryPerson&) const = default;

    [[nodiscard]] static TelemetryPerson decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
