#pragma once
// The telemetry ingest endpoint's answer, coded by the rules in
// schemas/Coding.hpp.

#include "platform/json/Value.hpp"

namespace veltrin::Components::Schemas {

struct TelemetryIngestResponse {
    qint64 accepted;

    bool operator==(const TelemetryIngestResponse&) const = default;

    [[nodiscard]] static TelemetryIngestResponse decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
