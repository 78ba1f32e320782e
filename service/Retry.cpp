/*
 * Supplies the ready-made retry settings and computes the randomised wait between sends. Each
 * Retry starts with the shared-clock sleep, which a caller can replace through the public field.
 */
#include "service/Retry.hpp"

#include "platform/concurrency/ContinuousClock.hpp"

#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

namespace veltrin {

namespace {

QCoro::Task<> continuousSleep(Retry::Duration duration, std::stop_token token)
{
    return platform::ContinuousClock::shared().sleep(duration, std::move(token));
}

} // namespace

Retry::Retry(int attempts, Duration delay, Duration budget)
    : attempts(attempts)
    , delay(delay)
    , budget(budget)
    , sleep(&continuousSleep)
{
}

Retry Retry::standard()
{
    return Retry(3, std::chrono::milliseconds(500), std::chrono::seconds(30));
}

Retry Retry::none()
{
    return Retry(1, Duration::zero(), Duration::zero());
}

Retry::Duration Retry::backoff(int failedSend) const
{
    const int k = failedSend - 1;
    if (k < 0)
        return Duration::zero();
    // With a 500 ms delay and failedSend 3, k is 2 and base is 2 s, so the wait falls between 1 s
    // and 2 s.
    const double base = double(delay.count()) * std::ldexp(1.0, std::min(k, 16));
    constexpr quint64 steps = quint64(1) << 53;
    // bounded() excludes its upper limit; the extra step lets r reach exactly 1.
    const double r = double(QRandomGenerator::global()->bounded(steps + 1)) * std::ldexp(1.0, -53);
    return Duration(qint64(base / 2 + base / 2 * r));
}

} // namespace veltrin
