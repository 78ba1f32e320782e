#pragma once
// One release of the user's personal model; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/Engine.hpp"
#include "schemas/ModelReport.hpp"
#include "schemas/OpenEnumeration.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace veltrin::Components::Schemas {

struct PersonalModel {
    // Stored raw values, in case order: "created", "dispatched", "labeled", "trained", "completed", "failed".
    struct StatusPayloadValue1 : StoredEnumeration<StatusPayloadValue1, 6> {
        enum class Case { created, dispatched, labeled, trained, completed, failed };
        using enum Case;
        static constexpr std::array<QStringView, 6> rawValues { u"created", u"dispatched", u"labeled", u"trained",
            u"completed", u"failed" };

        // Implicit, so that `StatusPayloadValue1::created` stands wherever one is expected.
        constexpr StatusPayloadValue1(Case known)
            : value(known)
        {
        }

        Case value;

        bool operator==(const StatusPayloadValue1&) const = default;
    };
    using StatusPayload = OpenEnumeration<StatusPayloadValue1>;

    using EnginePayload = OpenEnumeration<Engine>;

    QString id;
    StatusPayload status;
    qint64 progress;
    std::optional<QString> url {};
    std::optional<ModelReport> report {};
    std::optional<QString> base {};
    std::optional<std::vector<QString>> languages {};
    std::optional<EnginePayload> engine {};

    bool operator==(const PersonalModel&) const = default;

    [[nodiscard]] static PersonalModel decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
