#pragma once
// The body the client posts to the telemetry ingest endpoint, coded by the
// rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/TelemetryEvent.hpp"
#include "schemas/TelemetryLog.hpp"
#include "schemas/TelemetryPerson.hpp"

#include <optional>
#include <vector>

namespace veltrin::Components::Schemas {

struct TelemetryIngestRequest {
    std::vector<TelemetryEvent> events;
    std::vector<TelemetryLog> logs;
    std::optional<std::vector<TelemetryPerson>> persons {};

    bool operator==(const TelemetryIngestRequest&) const = default;

    [[nodiscard]] static TelemetryIngestRequest decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
