/*
 * Codes one log line as a single flat object of envelope members, level and message.
 */
#include "schemas/TelemetryLog.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

TelemetryLog TelemetryLog::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .envelope = TelemetryEnvelope::decode(object),
        .level = object.required<LevelPayload>(QStringLiteral("level")),
        .message = object.required<QString>(QStringLiteral("message")),
    };
}

platform::json::Value TelemetryLog::encode() const
{
    ObjectWriter writer;
    // Must come before take(), so that the envelope's members land in the object handed over
    // there.
    envelope.encode(writer);
    return writer.required(QStringLiteral("level"), level).required(QStringLiteral("message"), message).take();
}

} // namespace veltrin::Components::Schemas
