/*
 * Keeps virtual time and a list of sleepers under one mutex. sleep() adds an entry and waits on
 * its Wakeup; advance() moves the time, takes the due entries off the list and wakes them once the
 * lock is released, while a stop request takes its own entry off through remove(). The token is
 * checked again after the wait, which is how a stopped sleep ends in an exception instead of a
 * plain return.
 */
#include "tests/support/FakeClock.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/Executor.hpp"

#include <algorithm>
#include <stdexcept>

namespace veltrin::testing {

using platform::ContinuousClock;

ContinuousClock::Duration FakeClock::now() const
{
    const std::lock_guard lock(m_mutex);
    return m_now;
}

QCoro::Task<> FakeClock::sleep(Duration duration, std::stop_token token)
{
    platform::checkCancellation(token);
    platform::Executor* executor = platform::Executor::current();
    if (!executor)
        throw std::logic_error("a coroutine can only sleep on a thread with an executor");
    if (duration <= Duration::zero()) {
        co_await platform::resumeOn(*executor);
    } else {
        auto wakeup = std::make_shared<platform::Wakeup>();
        quint64 order = 0;
        {
            const std::lock_guard lock(m_mutex);
            order = m_nextOrder++;
            m_sleepers.push_back({ m_now + duration, order, wakeup });
        }
        {
            // Made after the sleeper is listed and the lock released: when the token has already
            // stopped, the constructor runs this callback on the spot, and remove() takes the same
            // non-recursive mutex.
            const std::stop_callback onStop(token, [this, order, wakeup] {
                remove(order);
                wakeup->wake();
            });
            co_await *wakeup;
        }
    }
    platform::checkCancellation(token);
}

void FakeClock::advance(Duration duration)
{
    std::vector<Sleeper> due;
    {
        const std::lock_guard lock(m_mutex);
        m_now += duration;
        const auto notDue = std::stable_partition(
            m_sleepers.begin(), m_sleepers.end(), [this](const Sleeper& sleeper) { return sleeper.deadline <= m_now; });
        due.assign(m_sleepers.begin(), notDue);
        m_sleepers.erase(m_sleepers.begin(), notDue);
    }
    // With sleepers due at start + 5 s (order 0) and start + 2 s (order 1), advance(5 s) wakes
    // order 1 first.
    std::sort(due.begin(), due.end(), [](const Sleeper& a, const Sleeper& b) {
        return a.deadline != b.deadline ? a.deadline < b.deadline : a.order < b.order;
    });
    // Waking posts each resumption onto its executor, so sleepers of one
    // executor resume in this order.
    for (const Sleeper& sleeper : due)
        sleeper.wakeup->wake();
}

int FakeClock::sleepers() const
{
    const std::lock_guard lock(m_mutex);
    return int(m_sleepers.size());
}

bool FakeClock::sleepsUntil(Duration deadline) const
{
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_sleepers.begin(), m_sleepers.end(),
        [deadline](const Sleeper& sleeper) { return sleeper.deadline == deadline; });
}

int FakeClock::sleepersUntil(Duration deadline) const
{
    const std::lock_guard lock(m_mutex);
    return int(std::count_if(m_sleepers.begin(), m_sleepers.end(),
        [deadline](const Sleeper& sleeper) { return sleeper.deadline == deadline; }));
}

// Erases nothing when advance() has already taken the sleeper off the list.
void FakeClock::remove(quint64 order)
{
    const std::lock_guard lock(m_mutex);
    std::erase_if(m_sleepers, [order](const Sleeper& sleeper) { return sleeper.order == order; });
}

UseFakeClock::UseFakeClock(FakeClock& clock)
    : m_previous(&ContinuousClock::shared())
{
    ContinuousClock::setShared(&clock);
}

UseFakeClock::~UseFakeClock()
{
    ContinuousClock::setShared(m_previous);
}

} // namespace veltrin::testing
