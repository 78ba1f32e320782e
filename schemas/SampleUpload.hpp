#pragma once
// One track the service asks for, with the address it is PUT to; coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/OpenEnumeration.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace veltrin::Components::Schemas {

struct SampleUpload {
    // Stored raw values, in case order: "audio", "video".
    struct TrackPayloadValue1 : StoredEnumeration<TrackPayloadValue1, 2> {
        enum class Case { audio, video };
        using enum Case;
        static constexpr std::array<QStringView, 2> rawValues { u"audio", u"video" };

        // Implicit, so that `TrackPayloadValue1::audio` stands wherever one is expected.
        constexpr TrackPayloadValue1(Case known)
            : value(known)
        {
        }

        Case value;

        bool operator==(const TrackPayloadValue1&) const = default;
    };
    using TrackPayload = OpenEnumeration<TrackPayloadValue1>;

    TrackPayload track;
    QString url;

    bool operator==(const SampleUpload&) const = default;

    [[nodiscard]] static SampleUpload decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
