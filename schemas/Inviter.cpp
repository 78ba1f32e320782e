/*
 * Converts an inviter to and from a JSON object, asking for both fields as optional, so a missing
 * name or imageUrl stays an empty std::optional instead of failing.
 */
#include "schemas/Inviter.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

Inviter Inviter::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .name = object.optional<QString>(QStringLiteral("name")),
        .imageUrl = object.optional<QString>(QStringLiteral("imageUrl")),
    };
}

platform::json::Value Inviter::encode() const
{
    return ObjectWriter().optional(QStringLiteral("name"), name).optional(QStringLiteral("imageUrl"), imageUrl).take();
}

} // namespace veltrin::Components::Schemas
