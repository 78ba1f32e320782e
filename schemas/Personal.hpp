#pragma once
// The state of the user's personal-model training; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/Dataset.hpp"
#include "schemas/OpenEnumeration.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace veltrin::Components::Schemas {

struct Personal {
    // Stored raw values, in case order: "collecting", "training", "completed", "failed".
    struct StatusPayloadValue1 : StoredEnumeration<StatusPayloadValue1, 4> {
        enum class Case { collecting, training, completed, failed };
        using enum Case;
        static constexpr std::array<QStringView, 4> rawValues { u"collecting", u"training", u"completed", u"failed" };

        // Implicit, so that `StatusPayloadValue1::collecting` stands wherever one is expected.
        constexpr StatusPayloadValue1(Case known)
            : value(known)
        {
        }

        Case value;

        bool operator==(const StatusPayloadValue1&) const = default;
    };
    using StatusPayload = OpenEnumeration<StatusPayloadValue1>;

    StatusPayload status;
    qint64 progress;
    Dataset dataset;

    bool operator==(const Personal&) const = default;

    [[nodiscard]] static Personal decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
