#include "schemas/RevokeRequest.hpp"

#include "schemas/Coding.hpp"
#include "schemas/FormWriter.hpp"

namespace veltrin::Components::Schemas {

namespace {

// Stored keys, of the form and of the JSON form alike.
const QString tokenKey = QStringLiteral("token");
const QString tokenTypeHintKey = QStringLiteral("token_type_hint");
const QString clientIdKey = QStringLiteral("client_id");

// Writes every field through `writer` (an ObjectWriter or a FormWriter) and
// takes what it wrote.
template <typename Writer> auto written(const RevokeRequest& request, Writer writer)
{
    return writer.required(tokenKey, request.token)
        .optional(tokenTypeHintKey, request.tokenTypeHint)
        .required(clientIdKey, request.clientId)
        .take();
}

} // namespace

RevokeRequest RevokeRequest::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .token = object.required<QString>(tokenKey),
        .tokenTypeHint = object.optional<TokenTypeHintPayload>(tokenTypeHintKey),
        .clientId = object.required<QString>(clientIdKey),
    };
}

platform::json::Value RevokeRequest::encode() const
{
    return written(*this, ObjectWriter());
}

QByteArray RevokeRequest::formEncoded() const
{
    return written(*this, FormWriter());
}

} // namespace veltrin::Components::Schemas
