#pragma once
// One selectable speech model of the model list; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/StoredEnumeration.hpp"
#include "schemas/OpenEnumeration.hpp"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace veltrin::Components::Schemas {

struct CatalogSpeechModel {
    // Stored raw values, in case order: "parakeet", "nemotron".
    struct EnginePayloadValue1 : StoredEnumeration<EnginePayloadValue1, 2> {
        enum class Case { parakeet, nemotron };
        using enum Case;
        static constexpr std::array<QStringView, 2> rawValues { u"parakeet", u"nemotron" };

        // Implicit, so that `EnginePayloadValue1::parakeet` stands wherever one is expected.
        constexpr EnginePayloadValue1(Case known) : value(known) { }

        Case value;

        bool operator==(const EnginePayloadValue1&) const = default;
    };
    using EnginePayload = OpenEnumeration<EnginePayloadValue1>;

    QString id;
    QString url;
    std::vector<QString> languages;
    EnginePayload engine;

    bool operator==(const CatalogSpeechModel&) const = default;

    [[nodiscard]] static CatalogSpeechModel decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
