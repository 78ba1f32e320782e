#include "schemas/TokenRequest.hpp"

#include "schemas/Coding.hpp"
#include "schemas/FormWriter.hpp"

namespace veltrin::Components::Schemas {

TokenRequest TokenRequest::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .grantType = object.required<GrantTypePayload>(QStringLiteral("grant_type")),
        .clientId = object.required<QString>(QStringLiteral("client_id")),
        .code = object.optional<QString>(QStringLiteral("code")),
        .codeVerifier = object.optional<QString>(QStringLiteral("code_verifier")),
        .redirectUri = object.optional<QString>(QStringLiteral("redirect_uri")),
        .refreshToken = object.optional<QString>(QStringLiteral("refresh_token")),
    };
}

platform::json::Value TokenRequest::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("grant_type"), grantType)
        .required(QStringLiteral("client_id"), clientId)
        .optional(QStringLiteral("code"), code)
        .optional(QStringLiteral("code_verifier"), codeVerifier)
        .optional(QStringLiteral("redirect_uri"), redirectUri)
        .optional(QStringLiteral("refresh_token"), refreshToken)
        .take();
}

QByteArray TokenRequest::formEncoded() const
{
    return FormWriter()
        .required(QStringLiteral("grant_type"), grantType)
        .required(QStringLiteral("client_id"), clientId)
        .optional(QStringLiteral("code"), code)
        .optional(QStringLiteral("code_verifier"), codeVerifier)
        .optional(QStringLiteral("redirect_uri"), redirectUri)
        .optional(QStringLiteral("refresh_token"), refreshToken)
        .take();
}

} // namespace veltrin::Components::Schemas
