#pragma once
// The system's continuous clock on Linux: CLOCK_BOOTTIME, which keeps counting
// while the machine is suspended (CLOCK_MONOTONIC, the event loop's timer
// clock, does not). A sleep arms a timerfd on CLOCK_BOOTTIME and watches it
// from the sleeping coroutine's thread, so a sleep ends on time after a
// suspend too. A timerfd that cannot be made (descriptor limit) fails the
// sleep with std::system_error.

#include "platform/concurrency/ContinuousClock.hpp"

namespace veltrin::platform {

class BootTimeClock final : public ContinuousClock {
public:
    [[nodiscard]] Duration now() const override;
    QCoro::Task<> sleep(Duration duration, std::stop_token token) override;
};

} // namespace veltrin::platform
