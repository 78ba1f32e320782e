/*
 * Converts a recorded sample to and from a flat JSON object with nested source, audio and video
 * payloads. Reading and writing list the same fourteen keys, each with the same required or
 * optional choice, so a new field has to be added to both functions to survive a round trip.
 */
#include "schemas/Sample.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

Sample Sample::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // The initialisers must keep the declaration order of the struct. Fields read as optional stay
    // empty when their key is missing, so a sample without "formatted" can be told from one whose
    // formatted text is an empty string.
    return {
        .id = object.required<QString>(QStringLiteral("id")),
        .recordedAt = object.required<qint64>(QStringLiteral("recordedAt")),
        .tz = object.optional<QString>(QStringLiteral("tz")),
        .durationMs = object.required<qint64>(QStringLiteral("durationMs")),
        .offsetMs = object.required<qint64>(QStringLiteral("offsetMs")),
        .source = object.required<SourcePayload>(QStringLiteral("source")),
        .appId = object.optional<QString>(QStringLiteral("appId")),
        .context = object.optional<QString>(QStringLiteral("context")),
        .output = object.required<QString>(QStringLiteral("output")),
        .outputLanguage = object.optional<QString>(QStringLiteral("outputLanguage")),
        .model = object.optional<QString>(QStringLiteral("model")),
        .formatted = object.optional<QString>(QStringLiteral("formatted")),
        .audio = object.optional<AudioPayload>(QStringLiteral("audio")),
        .video = object.optional<VideoPayload>(QStringLiteral("video")),
    };
}

platform::json::Value Sample::encode() const
{
    // recordedAt, durationMs and offsetMs are written even when zero, since required fields are
    // never left out for their value.
    return ObjectWriter()
        .required(QStringLiteral("id"), id)
        .required(QStringLiteral("recordedAt"), recordedAt)
        .optional(QStringLiteral("tz"), tz)
        .required(QStringLiteral("durationMs"), durationMs)
        .required(QStringLiteral("offsetMs"), offsetMs)
        .required(QStringLiteral("source"), source)
        .optional(QStringLiteral("appId"), appId)
        .optional(QStringLiteral("context"), context)
        .required(QStringLiteral("output"), output)
        .optional(QStringLiteral("outputLanguage"), outputLanguage)
        .optional(QStringLiteral("model"), model)
        .optional(QStringLiteral("formatted"), formatted)
        .optional(QStringLiteral("audio"), audio)
        .optional(QStringLiteral("video"), video)
        .take();
}

} // namespace veltrin::Components::Schemas
