#include "schemas/RevokeRequest.hpp"

#include "schemas/Coding.hpp"
#include "schemas/FormWriter.hpp"

namespace veltrin::Components::Schemas {

RevokeRequest RevokeRequest::decode(const platform::json::Value& value)
{
    const ObjectReader object(value);
    return {
        .token = object.required<QString>(QStringLiteral("token")),
        .tokenTypeHint = object.optional<TokenTypeHintPayload>(QStringLiteral("token_type_hint")),
        .clientId = object.required<QString>(QStringLiteral("client_id")),
    };
}

platform::json::Value RevokeRequest::encode() const
{
    return ObjectWriter()
        .required(QStringLiteral("token"), token)
        .optional(QStringLiteral("token_type_hint"), tokenTypeHint)
        .required(QStringLiteral("client_id"), clientId)
        .take();
}

QByteArray RevokeRequest::formEncoded() const
{
    return FormWriter()
        .required(QStringLiteral("token"), token)
        .optional(QStringLiteral("token_type_hint"), tokenTypeHint)
        .required(QStringLiteral("client_id"), clientId)
        .take();
}

} // namespace veltrin::Components::Schemas
