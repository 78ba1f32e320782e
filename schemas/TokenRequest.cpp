/*
 * Writes a token request as a JSON object or as a form body, and reads it back from JSON. Both
 * outputs share one template and one set of keys, so a field added there reaches both. The grant
 * type does not decide which optional fields are read or written; the caller sets those its grant
 * needs.
 */
#include "schemas/TokenRequest.hpp"

#include "schemas/Coding.hpp"
#include "schemas/FormWriter.hpp"

namespace veltrin::Components::Schemas {

namespace {

// Stored keys, of the form and of the JSON form alike.
const QString grantTypeKey = QStringLiteral("grant_type");
const QString clientIdKey = QStringLiteral("client_id");
const QString codeKey = QStringLiteral("code");
const QString codeVerifierKey = QStringLiteral("code_verifier");
const QString redirectUriKey = QStringLiteral("redirect_uri");
const QString refreshTokenKey = QStringLiteral("refresh_token");

// Writes every field through `writer` (an ObjectWriter or a FormWriter) and
// takes what it wrote.
template <typename Writer> auto written(const TokenRequest& request, Writer writer)
{
    // The result type is left to the writer's take(), which lets one chain serve both the JSON
    // value and the form's bytes.
    return writer.required(grantTypeKey, request.grantType)
        .required(clientIdKey, request.clientId)
        .optional(codeKey, request.code)
        .optional(codeVerifierKey, request.codeVerifier)
        .optional(redirectUriKey, request.redirectUri)
        .optional(refreshTokenKey, request.refreshToken)
        .take();
}

} // namespace

TokenRequest TokenRequest::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .grantType = object.required<GrantTypePayload>(grantTypeKey),
        .clientId = object.required<QString>(clientIdKey),
        .code = object.optional<QString>(codeKey),
        .codeVerifier = object.optional<QString>(codeVerifierKey),
        .redirectUri = object.optional<QString>(redirectUriKey),
        .refreshToken = object.optional<QString>(refreshTokenKey),
    };
}

platform::json::Value TokenRequest::encode() const
{
    return written(*this, ObjectWriter());
}

// Carries the same fields as encode(); only the writer differs.
QByteArray TokenRequest::formEncoded() const
{
    return written(*this, FormWriter());
}

} // namespace veltrin::Components::Schemas
