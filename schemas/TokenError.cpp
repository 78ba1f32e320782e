/*
 * Reads and writes an OAuth error answer; "error" is kept as free text, so an unfamiliar code
 * decodes too, and a null or missing description reads as empty.
 */
#include "schemas/TokenError.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

TokenError TokenError::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .error = object.required<QString>(QStringLiteral("error")),
        .errorDescription = object.optional<QString>(QStringLiteral("error_description")),
    };
}

platform::json::Value TokenError::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("error"), error)
        .optional(QStringLiteral("error_description"), errorDescription)
        .take();
}

} // namespace veltrin::Components::Schemas
