#pragma once
// The successful token answer of identityToken; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct Tokens {
    QString accessToken;
    QString tokenType;
    qint64 expiresIn;
    QString refreshToken;
    std::optional<QString> scope {};

    bool operator==(const Tokens&) const = default;

    [[nodiscard]] static Tokens decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
