/*
 * Lets a coroutine sleep until it is woken, at most once. wake() and park() meet under m_mutex, so
 * whichever comes second sees what the first stored and no wake-up is lost.
 */
#include "platform/concurrency/Wakeup.hpp"

#include <stdexcept>
#include <utility>

namespace veltrin::platform {

void Wakeup::wake()
{
    std::coroutine_handle<> suspended;
    Executor* executor = nullptr;
    {
        const std::lock_guard lock(m_mutex);
        if (m_woken)
            return;
        m_woken = true;
        suspended = std::exchange(m_suspended, {});
        executor = m_executor;
    }
    // Posted once the lock is released, so the coroutine continues on the executor it parked on,
    // whichever thread called wake().
    if (suspended)
        executor->post([suspended] { suspended.resume(); });
}

bool Wakeup::isWoken() const
{
    const std::lock_guard lock(m_mutex);
    return m_woken;
}

bool Wakeup::park(std::coroutine_handle<> coroutine)
{
    Executor* executor = Executor::current();
    if (!executor)
        throw std::logic_error("a coroutine can only wait on a thread with an executor");
    const std::lock_guard lock(m_mutex);
    // Nothing is stored here, because a later wake() returns early and would never resume it.
    if (m_woken)
        return false;
    m_suspended = coroutine;
    m_executor = executor;
    return true;
}

} // namespace veltrin::platform
