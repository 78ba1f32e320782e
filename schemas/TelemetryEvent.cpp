/*
 * Codes one analytics event as a single flat object, with the envelope's members beside the
 * event's own.
 */
#include "schemas/TelemetryEvent.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

TelemetryEvent TelemetryEvent::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .envelope = TelemetryEnvelope::decode(object),
        .event = object.required<QString>(QStringLiteral("event")),
        .userProperties = object.optional<UserPropertiesPayload>(QStringLiteral("userProperties")),
    };
}

platform::json::Value TelemetryEvent::encode() const
{
    // A named writer, because the envelope fills it by reference before the event adds its members
    // to the same object.
    ObjectWriter writer;
    envelope.encode(writer);
    return writer.required(QStringLiteral("event"), event)
        .optional(QStringLiteral("userProperties"), userProperties)
        .take();
}

} // namespace veltrin::Components::Schemas
