#pragma once
// The form body of identityRevoke; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace veltrin::Components::Schemas {

struct RevokeRequest {
    // Stored raw values, in case order: "refresh_token", "access_token".
    struct TokenTypeHintPayload : StoredEnumeration<TokenTypeHintPayload, 2> {
        enum class Case { refreshToken, accessToken };
        using enum Case;
        static constexpr std::array<QStringView, 2> rawValues { u"refresh_token", u"access_token" };

        // Implicit, so that `TokenTypeHintPayload::refreshToken` stands wherever one is expected.
        constexpr TokenTypeHintPayload(Case known)
            : value(known)
        {
        }

        Case value;

        bool operator==(const TokenTypeHintPayload&) const = default;
    };

    QString token;
    std::optional<TokenTypeHintPayload> tokenTypeHint {};
    QString clientId;

    bool operator==(const RevokeRequest&) const = default;

    [[nodiscard]] static RevokeRequest decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
    // The application/x-www-form-urlencoded body of this request.
    [[nodiscard]] QByteArray formEncoded() const;
};

} // namespace veltrin::Components::Schemas
