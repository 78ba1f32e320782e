/*
 * Maps the attribution answer to and from JSON, using the same two keys each way.
 */
#include "schemas/AttributionResponse.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

// An answer without a token throws, while one without a userId is accepted and leaves that field
// empty.
AttributionResponse AttributionResponse::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .token = object.required<QString>(QStringLiteral("token")),
        .userId = object.optional<QString>(QStringLiteral("userId")),
    };
}

platform::json::Value AttributionResponse::encode() const
{
    return ObjectWriter().required(QStringLiteral("token"), token).optional(QStringLiteral("userId"), userId).take();
}

} // namespace veltrin::Components::Schemas
