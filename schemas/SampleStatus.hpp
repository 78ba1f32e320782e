#pragma once
// The service's state of an offered take and the tracks still to send;
// coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/OpenEnumeration.hpp"
#include "schemas/SampleUpload.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>
#include <vector>

namespace veltrin::Components::Schemas {

struct SampleStatus {
    // Stored raw values, in case order: "pending", "uploaded".
    struct StatusPayloadValue1 : StoredEnumeration<StatusPayloadValue1, 2> {
        enum class Case { pending, uploaded };
        using enum Case;
        static constexpr std::array<QStringView, 2> rawValues { u"pending", u"uploaded" };

        // Implicit, so that `StatusPayloadValue1::pending` stands wherever one is expected.
        constexpr StatusPayloadValue1(Case known)
            : value(known)
        {
        }

        Case value;

        bool operator==(const StatusPayloadValue1&) const = default;
    };
    using StatusPayload = OpenEnumeration<StatusPayloadValue1>;

    StatusPayload status;
    std::vector<SampleUpload> uploads;

    bool operator==(const SampleStatus&) const = default;

    [[nodiscard]] static SampleStatus decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
