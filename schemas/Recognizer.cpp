/*
 * Converts a recogniser to and from JSON, nesting the schemas of its public model, dataset and
 * personal release.
 */
#include "schemas/Recognizer.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

Recognizer Recognizer::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // The member is _public because public is a C++ keyword; the JSON key has no underscore and
    // must match the one in encode().
    return {
        ._public = object.required<Model>(QStringLiteral("public")),
        .dataset = object.optional<Dataset>(QStringLiteral("dataset")),
        .personalized = object.optional<PersonalModel>(QStringLiteral("personalized")),
    };
}

platform::json::Value Recognizer::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("public"), _public)
        .optional(QStringLiteral("dataset"), dataset)
        .optional(QStringLiteral("personalized"), personalized)
        .take();
}

} // namespace veltrin::Components::Schemas
