#pragma once
// One track file of a take: its size and its SHA-256 digest in standard Base64;
// coded by the rules in schemas/Coding.hpp.

#include "platform/json/Value.hpp"

#include <QString>

#include <optional>

namespace veltrin::Components::Schemas {

struct SampleTrack {
    qint64 bytes;
    QString sha256;

    bool operator==(const SampleTrack&) const = default;

    [[nodiscard]] static SampleTrack decode(const platform::json::Value& value);
    [[nodiscard]] platform::json::Value encode() const;
};

} // namespace veltrin::Components::Schemas
