#pragma once
// One kept take offered to the service (times in milliseconds since 1970);
// coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/OneMemberComposition.hpp"
#include "schemas/SampleTrack.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace veltrin::Components::Schemas {

struct Sample {
    // Stored raw values, in case order: "audio", "video".
    struct SourcePayload : StoredEnumeration<SourcePayload, 2> {
        enum class Case { audio, video };
        using enum Case;
        static constexpr std::array<QStringView, 2> rawValues { u"audio", u"video" };

        // Implicit, so that `SourcePayload::audio` stands wherever one is expected.
        constexpr SourcePayload(Case known)
            : value(known)
        {
        }

        Case value;

        bool operator==(const SourcePayload&) const = default;
    };

    // The key holds the track object itself, with no "value1" level.
    using AudioPayload = OneMemberComposition<SampleTrack>;
    using VideoPayload = OneMemberComposition<SampleTrack>;

    QString id;
    qint64 recordedAt;
    std::optional<QString> tz {};
    qint64 durationMs;
    qint64 offsetMs;
    SourcePayload source;
    std::optional<QString> appId {};
    std::optional<QString> context {};
    QString output;
    std::optional<QString> outputLanguage {};
    std::optional<QString> model {};
    std::optional<QString> formatted {};
    std::optional<AudioPayload> audio {};
    std::optional<VideoPayload> video {};

    bool operator==(const Sample&) const = default;

    [[nodiscard]] static Sample decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
