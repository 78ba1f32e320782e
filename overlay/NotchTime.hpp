#pragma once
// The overlay's two clocks: the media clock its times are read on, and a
// number of seconds as a sleep of the continuous clock (never negative).

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/layers/MediaClock.hpp"

#include <algorithm>
#include <chrono>

namespace veltrin::notchTime {

[[nodiscard]] inline double now()
{
    return platform::MediaClock::shared().now();
}

[[nodiscard]] inline platform::ContinuousClock::Duration span(double seconds)
{
    return std::chrono::duration_cast<platform::ContinuousClock::Duration>(
        std::chrono::duration<double>(std::max(0.0, seconds)));
}

} // namespace veltrin::notchTime
