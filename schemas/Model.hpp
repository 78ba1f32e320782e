#pragma once
// One downloadable model of the model list (not the application's model
// object); coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct Model {
    QString id;
    QString url;

    bool operator==(const Model&) const = default;

    [[nodiscard]] static Model decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
