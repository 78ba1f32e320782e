#pragma once
// The form body of identityRevoke; coded by the rules in service/schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace veltrin::Components::Schemas {

struct RevokeRequest {
    // Stored raw values, in case order: "refresh_token", "access_token".
    struct TokenTypeHintPayload {
        enum class Case { refreshToken, accessToken };
        using enum Case;
        static constexpr std::array<QStringView, 2> rawValues { u"refresh_token", u"access_token" };

        // Implicit, so that `TokenTypeHintPayload::refreshToken` stands wherever one is expected.
        constexpr TokenTypeHintPayload(Case known) : value(known) { }

        Case value;

        bool operator==(const TokenTypeHintPayload&) const = default;

        [[nodiscard]] QString rawValue() const { return rawValues[size_t(value)].toString(); }
        [[nodiscard]] static std::optional<TokenTypeHintPayload> from(const QString& rawValue)
        {
            for (size_t i = 0; i < rawValues.size(); ++i) {
                if (rawValues[i] == rawValue)
                    return Case(i);
            }
            return std::nullopt;
        }
        [[nodiscard]] static std::array<TokenTypeHintPayload, 2> allCases() { return { refreshToken, accessToken }; }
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
