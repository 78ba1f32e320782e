#pragma once
// The continuous clock: time that keeps counting while the machine is
// suspended (CLOCK_BOOTTIME), for timeouts and sleeps that must not stretch
// across a suspend. Injectable: every component that waits takes it (or reads
// the shared one), so tests run on virtual time with FakeClock.
//
// Contract of sleep()
// - The sleeping coroutine resumes on the executor it was awaited on, after
//   `duration` has passed on this clock.
// - It throws CancellationError as soon as `token` is stopped, also when the
//   token was stopped before the call (then without suspending).
// - A zero or negative duration still resumes on a later turn of the executor.
// - Awaited on a thread without an executor, it throws std::logic_error.

#include <QCoro/QCoroTask>

#include <chrono>
#include <stop_token>

namespace veltrin::platform {

class ContinuousClock {
public:
    using Duration = std::chrono::nanoseconds;

    virtual ~ContinuousClock();

    // Time since an arbitrary fixed point (the boot, for the system clock).
    [[nodiscard]] virtual Duration now() const = 0;
    virtual QCoro::Task<> sleep(Duration duration, std::stop_token token) = 0;

    // The clock everyone reads: the system clock unless replaced.
    [[nodiscard]] static ContinuousClock& shared();
    // Replaces the shared clock; nullptr restores the system clock. The clock
    // must outlive its use, sleepers included.
    static void setShared(ContinuousClock* clock);
};

} // namespace veltrin::platform
