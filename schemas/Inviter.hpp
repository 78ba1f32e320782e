#pragma once
// Who issued an invitation code; both fields optional, so {} is a complete
// inviter. coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct Inviter {
    std::optional<QString> name {};
    std::optional<QString> imageUrl {};

    bool operator==(const Inviter&) const = default;

    [[nodiscard]] static Inviter decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
