/*
 * Reads and writes a successful token answer, whose keys are in snake case; only "scope" may be
 * missing or null.
 */
#include "schemas/Tokens.hpp"

#include "schemas/Coding.hpp"

namespace veltrin::Components::Schemas {

Tokens Tokens::decode(const platform::json::Value& value)
{
    // An answer without "refresh_token" fails as a whole, even if its access token is present, so
    // a caller never gets a partly filled Tokens value.
    const ObjectReader object(value);
    return {
        .accessToken = object.required<QString>(QStringLiteral("access_token")),
        .tokenType = object.required<QString>(QStringLiteral("token_type")),
        .expiresIn = object.required<qint64>(QStringLiteral("expires_in")),
        .refreshToken = object.required<QString>(QStringLiteral("refresh_token")),
        .scope = object.optional<QString>(QStringLiteral("scope")),
    };
}

platform::json::Value Tokens::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("access_token"), accessToken)
        .required(QStringLiteral("token_type"), tokenType)
        .required(QStringLiteral("expires_in"), expiresIn)
        .required(QStringLiteral("refresh_token"), refreshToken)
        .optional(QStringLiteral("scope"), scope)
        .take();
}

} // namespace veltrin::Components::Schemas
