#pragma once
// The form body of identityToken, for the authorization-code and refresh
// grants; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace veltrin::Components::Schemas {

struct TokenRequest {
    // Stored raw values, in case order: "authorization_code", "refresh_token".
    struct GrantTypePayload : StoredEnumeration<GrantTypePayload, 2> {
        enum class Case { authorizationCode, refreshToken };
        using enum Case;
        static constexpr std::array<QStringView, 2> rawValues { u"authorization_code", u"refresh_token" };

        // Implicit, so that `GrantTypePayload::authorizationCode` stands wherever one is expected.
        constexpr GrantTypePayload(Case known)
            : value(known)
        {
        }

        Case value;

        bool operator==(const GrantTypePayload&) const = default;
    };

    GrantTypePayload grantType;
    QString clientId;
    std::optional<QString> code {};
    std::optional<QString> codeVerifier {};
    std::optional<QString> redirectUri {};
    std::optional<QString> refreshToken {};

    bool operator==(const TokenRequest&) const = default;

    [[nodiscard]] static TokenRequest decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
    // The application/x-www-form-urlencoded body of this request.
    [[nodiscard]] QByteArray formEncoded() const;
};

} // namespace veltrin::Components::Schemas
