/*
 * Keeps a process-wide pointer to the clock in use, at first a built-in CLOCK_MONOTONIC reader,
 * and swaps it without taking ownership.
 */
#include "platform/layers/MediaClock.hpp"

#include <ctime>

namespace veltrin::platform {
namespace {

class MonotonicClock final : public MediaClock {
public:
    [[nodiscard]] double now() const override
    {
        timespec ts {};
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
    }
};

MonotonicClock g_system;
MediaClock* g_shared = &g_system;

} // namespace

MediaClock::~MediaClock() = default;

MediaClock& MediaClock::shared()
{
    return *g_shared;
}

void MediaClock::setShared(MediaClock* clock)
{
    // The pointer is never null, so shared() dereferences it unchecked.
    g_shared = clock ? clock : &g_system;
}

} // namespace veltrin::platform
