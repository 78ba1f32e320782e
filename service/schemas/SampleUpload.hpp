#pragma once
// One track the service asks for, with the address it is PUT to; coded by the rules in service/schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "service/schemas/OpenEnumeration.hpp"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace veltrin::Components::Schemas {

struct SampleUpload {
    // Stored raw values, in case order: "audio", "video".
    struct TrackPayloadValue1 {
        enum class Case { audio, video };
        using enum Case;
        static constexpr std::array<QStringView, 2> rawValues { u"audio", u"video" };

        // Implicit, so that `TrackPayloadValue1::audio` stands wherever one is expected.
        constexpr TrackPayloadValue1(Case known) : value(known) { }

        Case value;

        bool operator==(const TrackPayloadValue1&) const = default;

        [[nodiscard]] QString rawValue() const { return rawValues[size_t(value)].toString(); }
        [[nodiscard]] static std::optional<TrackPayloadValue1> from(const QString& rawValue)
        {
            for (size_t i = 0; i < rawValues.size(); ++i) {
                if (rawValues[i] == rawValue)
                    return Case(i);
            }
            return std::nullopt;
        }
        [[nodiscard]] static std::array<TrackPayloadValue1, 2> allCases() { return { audio, video }; }
    };
    using TrackPayload = OpenEnumeration<TrackPayloadValue1>;

    TrackPayload track;
    QString url;

    bool operator==(const SampleUpload&) const = default;

    [[nodiscard]] static SampleUpload decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
