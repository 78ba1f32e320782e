/*
 * Maps Account to and from a JSON object; both directions spell out the same keys, so a key
 * changed in one must change in the other.
 */
#include "schemas/Account.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

Account Account::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    // Only a missing or null userId fails for being absent, but an optional field that holds a
    // non-string, such as a number under email, still fails the whole account.
    return {
        .userId = object.required<QString>(QStringLiteral("userId")),
        .email = object.optional<QString>(QStringLiteral("email")),
        .name = object.optional<QString>(QStringLiteral("name")),
        .imageUrl = object.optional<QString>(QStringLiteral("imageUrl")),
        .inviteCode = object.optional<QString>(QStringLiteral("inviteCode")),
    };
}

platform::json::Value Account::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("userId"), userId)
        .optional(QStringLiteral("email"), email)
        .optional(QStringLiteral("name"), name)
        .optional(QStringLiteral("imageUrl"), imageUrl)
        .optional(QStringLiteral("inviteCode"), inviteCode)
        .take();
}

} // namespace veltrin::Components::Schemas
