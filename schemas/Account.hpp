#pragma once
// The signed-in person as the service describes it (not the application's
// account state); coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct Account {
    QString userId;
    std::optional<QString> email {};
    std::optional<QString> name {};
    std::optional<QString> imageUrl {};
    std::optional<QString> inviteCode {};

    bool operator==(const Account&) const = default;

    [[nodiscard]] static Account decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
