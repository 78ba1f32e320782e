#include "schemas/TelemetryLog.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

TelemetryLog TelemetryLog::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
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
        .level = object.required<LevelPayload>(QStringLiteral("level")),
        .message = object.required<QString>(QStringLiteral("message")),
    };
}

platform::json::Value TelemetryLog::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("time"), time)
        .optional(QStringLiteral("serviceVersion"), serviceVersion)
        .optional(QStringLiteral("osVersion"), osVersion)
        .optional(QStringLiteral("userId"), userId)
        .optional(QStringLiteral("deviceId"), deviceId)
        .optional(QStringLiteral("sessionId"), sessionId)
        .optional(QStringLiteral("traceId"), traceId)
        .optional(QStringLiteral("locale"), locale)
        .optional(QStringLiteral("tz"), tz)
        .optional(QStringLiteral("attributes"), attributes)
        .required(QStringLiteral("level"), level)
        .required(QStringLiteral("message"), message)
        .take();
}

} // namespace veltrin::Components::Schemas
