#pragma once
// Acceptance of an invitation by the signed-in person; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct InviteAcceptRequest {
    QString code;

    bool operator==(const InviteAcceptRequest&) const = default;

    [[nodiscard]] static InviteAcceptRequest decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
