#pragma once
// One selectable speech model of the model list; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/Engine.hpp"
#include "schemas/OpenEnumeration.hpp"

#include <QString>

#include <optional>
#include <vector>

namespace veltrin::Components::Schemas {

struct CatalogSpeechModel {
    using EnginePayload = OpenEnumeration<Engine>;

    QString id;
    QString url;
    std::vector<QString> languages;
    EnginePayload engine;

    bool operator==(const CatalogSpeechModel&) const = default;

    [[nodiscard]] static CatalogSpeechModel decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
