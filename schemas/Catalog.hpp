#pragma once
// The selectable speech and video models of the model list, in the service's
// order (not the application's catalogue); coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/CatalogSpeechModel.hpp"
#include "schemas/CatalogVideoModel.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace veltrin::Components::Schemas {

struct Catalog {
    std::vector<CatalogSpeechModel> speech;
    std::vector<CatalogVideoModel> video;

    bool operator==(const Catalog&) const = default;

    [[nodiscard]] static Catalog decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
