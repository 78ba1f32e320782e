/*
 * Reads and writes the members that telemetry records share, directly in the record's own object
 * and not in a nested one. Only "time" must be present. For the others a missing key and null both
 * read as an empty optional, and an empty optional is left out on writing.
 */
#include "schemas/TelemetryEnvelope.hpp"

namespace veltrin::Components::Schemas {

// Takes the caller's reader and not a JSON value, since the record reads its own keys from the
// same object.
TelemetryEnvelope TelemetryEnvelope::decode(const ObjectReader& object)
{
    return {
        .time = object.required<qint64>(QStringLiteral("time")),
        .serviceVersion = object.optional<QString>(QStringLiteral("serviceVersion")),
        .osVersion = object.optional<QString>(QStringLiteral("osVersion")),
        .userId = object.optional<QString>(QStringLiteral("userId")),
        .deviceId = object.optional<QString>(QStringLiteral("deviceId")),
        .sessionId = object.optional<QString>(QStringLiteral("sessionId")),
        .traceId = object.optional<QString>(QStringLiteral("traceId")),
        .locale = object.optional<QString>(QStringLiteral("locale")),
        .tz = object.optional<QString>(QStringLiteral("tz")),
        .attributes = object.optional<AttributesPayload>(QStringLiteral("attributes")),
    };
}

// Leaves take() to the caller, which still has its own members to add.
void TelemetryEnvelope::encode(ObjectWriter& writer) const
{
    writer.required(QStringLiteral("time"), time)
        .optional(QStringLiteral("serviceVersion"), serviceVersion)
        .optional(QStringLiteral("osVersion"), osVersion)
        .optional(QStringLiteral("userId"), userId)
        .optional(QStringLiteral("deviceId"), deviceId)
        .optional(QStringLiteral("sessionId"), sessionId)
        .optional(QStringLiteral("traceId"), traceId)
        .optional(QStringLiteral("locale"), locale)
        .optional(QStringLiteral("tz"), tz)
        .optional(QStringLiteral("attributes"), attributes);
}

} // namespace veltrin::Components::Schemas
