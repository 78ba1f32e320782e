#pragma once
// One log line in a telemetry ingest request, coded by the rules in
// schemas/Coding.hpp: the envelope's fields and the line's own in one object.

#include "platform/json/Value.hpp"
#include "schemas/StoredEnumeration.hpp"
#include "schemas/TelemetryEnvelope.hpp"

#include <QString>
#include <QStringView>

#include <array>

namespace veltrin::Components::Schemas {

struct TelemetryLog {
    // Stored raw values: "debug", "info", "warning", "error".
    struct LevelPayload : StoredEnumeration<LevelPayload, 4> {
        enum class Case { debug, info, warning, error };
        using enum Case;
        static constexpr std::array<QStringView, 4> rawValues { u"debug", u"info", u"warning", u"error" };

        // Implicit, so that `LevelPayload::debug` stands wherever a level is expected.
        constexpr LevelPayload(Case level)
            : value(level)
        {
        }

        Case value;

        bool operator==(const LevelPayload&) const = default;
    };

    TelemetryEnvelope envelope;
    LevelPayload level;
    QString message;

    bool operator==(const TelemetryLog&) const = default;

    [[nodiscard]] static TelemetryLog decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
