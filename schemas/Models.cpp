/*
 * Converts the current model list to and from JSON by delegating each member to its own schema.
 * Audio and video are full recognisers, while format is a bare model with only id and url.
 */
#include "schemas/Models.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

Models Models::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // The three required members must be present and readable for the list to decode at all; the
    // four optional ones may be missing, and the list then carries an empty std::optional.
    return {
        .audio = object.required<Recognizer>(QStringLiteral("audio")),
        .video = object.required<Recognizer>(QStringLiteral("video")),
        .format = object.required<Model>(QStringLiteral("format")),
        .diarize = object.optional<Model>(QStringLiteral("diarize")),
        .nemotron = object.optional<Model>(QStringLiteral("nemotron")),
        .catalog = object.optional<Catalog>(QStringLiteral("catalog")),
        .personal = object.optional<Personal>(QStringLiteral("personal")),
    };
}

platform::json::Value Models::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("audio"), audio)
        .required(QStringLiteral("video"), video)
        .required(QStringLiteral("format"), format)
        .optional(QStringLiteral("diarize"), diarize)
        .optional(QStringLiteral("nemotron"), nemotron)
        .optional(QStringLiteral("catalog"), catalog)
        .optional(QStringLiteral("personal"), personal)
        .take();
}

} // namespace veltrin::Components::Schemas
