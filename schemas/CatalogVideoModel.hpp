#pragma once
// One selectable lip-reading model of the model list; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace veltrin::Components::Schemas {

struct CatalogVideoModel {
    QString id;
    QString url;
    std::vector<QString> languages;

    bool operator==(const CatalogVideoModel&) const = default;

    [[nodiscard]] static CatalogVideoModel decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
