#pragma once
// One log line in a telemetry ingest request, coded by the rules in
// schemas/Coding.hpp.

#include "platform/json/Value.hpp"
#include "schemas/FreeFormObject.hpp"
#include "schemas/StoredEnumeration.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct TelemetryLog {
    using AttributesPayload = FreeFormObject;

    // Stored raw values: "debug", "info", "warning", "error".
    struct LevelPayload : StoredEnumeration<LevelPayload, 4> {
        enum class Case { debug, info, warning, error };
        using enum Case;
        static constexpr std::array<QStringView, 4> rawValues { u"debug", u"info", u"warning", u"error" };

        // Implicit, so that `LevelPayload::debug` stands wherever a level is expected.
        constexpr LevelPayload(Case level) : value(level) { }

        Case value;

        bool operator==(const LevelPayload&) const = default;
    };

    qint64 time;
    std::optional<QString> serviceVersion {};
    std::optional<QString> osVersion {};
    std::optional<QString> userId {};
    std::optional<QString> deviceId {};
    std::optional<QString> sessionId {};
    std::optional<QString> traceId {};
    std::optional<QString> locale {};
    std::optional<QString> tz {};
    std::optional<AttributesPayload> attributes {};
    LevelPayload level;
    QString message;

    bool operator==(const TelemetryLog&) const = default;

    [[nodiscard]] static TelemetryLog decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
