/*
 * Maps the two counts to and from JSON as required integers.
 */
#include "schemas/Dataset.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

Dataset Dataset::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // The name required appears twice: after the dot it is the Dataset field, and on the reader it
    // is the method that insists on a key.
    return {
        .collected = object.required<qint64>(QStringLiteral("collected")),
        .required = object.required<qint64>(QStringLiteral("required")),
    };
}

platform::json::Value Dataset::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("collected"), collected)
        .required(QStringLiteral("required"), required)
        .take();
}

} // namespace veltrin::Components::Schemas
