#pragma once
// The OAuth 2.0 error answer of identityToken and identityRevoke; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct TokenError {
    QString error;
    std::optional<QString> errorDescription {};

    bool operator==(const TokenError&) const = default;

    [[nodiscard]] static TokenError decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
