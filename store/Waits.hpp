#pragma once
// The mean timings of recent takes, in seconds; each absent when there is
// nothing to average. Each mean comes from its own newest qualifying records,
// so the five may come from different takes.

#include <optional>

namespace veltrin {

struct Waits {
    std::optional<double> micBoot;
    std::optional<double> cameraBoot;
    std::optional<double> audioLatency;
    std::optional<double> videoLatency;
    std::optional<double> formatLatency;

    friend bool operator==(const Waits&, const Waits&) = default;
};

} // namespace veltrin
