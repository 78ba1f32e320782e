/*
 * Sleeps on CLOCK_BOOTTIME by turning a duration into an absolute deadline and suspending the
 * coroutine on a Wakeup. Two sources can wake it: a timerfd watched by the sleeping thread's event
 * loop, and a stop callback run by whichever thread requests the stop. After resuming, the token
 * alone decides between a normal return and CancellationError.
 */
#include "platform/concurrency/BootTimeClock.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/Executor.hpp"
#include "platform/concurrency/Wakeup.hpp"

#include <QSocketNotifier>

#include <cerrno>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <system_error>

#include <sys/timerfd.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

timespec toTimespec(ContinuousClock::Duration time)
{
    // The cast truncates and the remainder stays in nanoseconds: 1.5 s becomes 1 s and 500000000
    // ns.
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time);
    return timespec { time_t(seconds.count()), long((time - seconds).count()) };
}

// A one-shot timer on CLOCK_BOOTTIME that wakes `wakeup` at `deadline`. It
// lives on the thread that made it, whose event loop watches the descriptor.
class BootTimer {
public:
    BootTimer(ContinuousClock::Duration deadline, std::shared_ptr<Wakeup> wakeup)
        : m_descriptor(::timerfd_create(CLOCK_BOOTTIME, TFD_NONBLOCK | TFD_CLOEXEC))
    {
        if (m_descriptor < 0)
            throw std::system_error(errno, std::generic_category(), "timerfd_create");
        // The zero interval makes it fire once. A zero expiry would disarm the timer, but sleep()
        // only passes deadlines above zero.
        const itimerspec setting { timespec {}, toTimespec(deadline) };
        if (::timerfd_settime(m_descriptor, TFD_TIMER_ABSTIME, &setting, nullptr) != 0) {
            // Saved first because close() may overwrite errno. The descriptor is closed by hand
            // since the destructor does not run when the constructor throws.
            const int error = errno;
            ::close(m_descriptor);
            throw std::system_error(error, std::generic_category(), "timerfd_settime");
        }
        m_notifier = std::make_unique<QSocketNotifier>(m_descriptor, QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(),
            [notifier = m_notifier.get(), wakeup = std::move(wakeup)] {
                // Level-triggered: stop watching, or it fires until the
                // sleeper has resumed and closed the descriptor.
                notifier->setEnabled(false);
                wakeup->wake();
            });
    }

    ~BootTimer()
    {
        // The notifier must go before its descriptor is closed, or the event loop would still be
        // watching it.
        m_notifier.reset();
        ::close(m_descriptor);
    }

    BootTimer(const BootTimer&) = delete;
    BootTimer& operator=(const BootTimer&) = delete;

private:
    int m_descriptor;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace

ContinuousClock::Duration BootTimeClock::now() const
{
    timespec time {};
    ::clock_gettime(CLOCK_BOOTTIME, &time);
    return std::chrono::seconds(time.tv_sec) + std::chrono::nanoseconds(time.tv_nsec);
}

QCoro::Task<> BootTimeClock::sleep(Duration duration, std::stop_token token)
{
    checkCancellation(token);
    Executor* executor = Executor::current();
    if (!executor)
        throw std::logic_error("a coroutine can only sleep on a thread with an executor");
    if (duration <= Duration::zero()) {
        co_await resumeOn(*executor);
    } else {
        const Duration start = now();
        // Saturates, so Duration::max() sleeps until stopped.
        const Duration deadline = duration > Duration::max() - start ? Duration::max() : start + duration;
        auto wakeup = std::make_shared<Wakeup>();
        const BootTimer timer(deadline, wakeup);
        // If the token was stopped since the first check, the constructor runs the callback at
        // once, so that stop is not missed.
        const std::stop_callback onStop(token, [wakeup] { wakeup->wake(); });
        co_await *wakeup;
    }
    checkCancellation(token);
}

} // namespace veltrin::platform
