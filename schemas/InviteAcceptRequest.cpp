/*
 * Converts the invitation request between its struct and a JSON object whose single key, "code",
 * is required when reading and spelled the same when writing.
 */
#include "schemas/InviteAcceptRequest.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

InviteAcceptRequest InviteAcceptRequest::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .code = object.required<QString>(QStringLiteral("code")),
    };
}

platform::json::Value InviteAcceptRequest::encode() const
{
    return ObjectWriter().required(QStringLiteral("code"), code).take();
}

} // namespace veltrin::Components::Schemas
