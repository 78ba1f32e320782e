#pragma once
// The fields every telemetry event and log line carries - when, from which
// build and system, for which user, device and session, where, and the
// record's own attributes - coded by the rules in schemas/Coding.hpp as
// members of the record's object, beside the record's own fields.

#include "platform/json/Value.hpp"
#include "schemas/Coding.hpp"
#include "schemas/FreeFormObject.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct TelemetryEnvelope {
    using AttributesPayload = FreeFormObject;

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

    bool operator==(const TelemetryEnvelope&) const = default;

    [[nodiscard]] static TelemetryEnvelope decode(const ObjectReader& object);
    void encode(ObjectWriter& writer) const;
};

} // namespace veltrin::Components::Schemas
