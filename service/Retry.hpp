#pragma once
// The retry settings of a client: at most `attempts` sends of one request,
// exponential backoff from `delay` with jitter, no retry that would start
// later than `budget` after the first send, and the sleep used to wait.
//
// The default sleep waits on the shared continuous clock
// (ContinuousClock::shared(), read at each sleep, so a test's FakeClock
// drives it) and throws CancellationError when the token stops. A plain value.

#include <QCoro/QCoroTask>

#include <chrono>
#include <functional>
#include <stop_token>

namespace veltrin {

struct Retry {
    using Duration = std::chrono::nanoseconds;
    using Sleep = std::function<QCoro::Task<>(Duration duration, std::stop_token token)>;

    Retry(int attempts, Duration delay, Duration budget);

    int attempts; // sends of one request, the first included
    Duration delay; // base of the backoff
    Duration budget; // from the first send, the latest a retry may start
    Sleep sleep;

    // 3 attempts, 0.5 s, 30 s.
    [[nodiscard]] static Retry standard();
    // 1 attempt: never retries.
    [[nodiscard]] static Retry none();

    // The wait after send number `failedSend` (1 for the first) failed: a
    // uniformly random duration between half and all of delay × 2^min(n−1, 16);
    // zero for n < 1.
    [[nodiscard]] Duration backoff(int failedSend) const;
};

} // namespace veltrin
