#pragma once
// A one-shot wake-up for one suspended coroutine: the building block of every
// wait in this layer (sleeps, continuations, streams) and of fakes that
// stand in for them.
//
// `co_await wakeup;` suspends until wake() is called, then resumes as a work
// item of the executor the coroutine was running on; when wake() came first,
// the coroutine does not suspend at all. wake() may be called from any thread
// and any number of times: only the first call counts, so a timer and a stop
// request may race to wake the same sleeper. One coroutine awaits a Wakeup.
// Awaiting on a thread without an executor throws std::logic_error, since
// nowhere could take the coroutine back.

#include "platform/concurrency/Executor.hpp"

#include <coroutine>
#include <mutex>

namespace veltrin::platform {

class Wakeup {
public:
    Wakeup() = default;
    Wakeup(const Wakeup&) = delete;
    Wakeup& operator=(const Wakeup&) = delete;

    void wake();
    [[nodiscard]] bool isWoken() const;

    // Suspends `coroutine` until wake(); false (not suspended) when already
    // woken. For awaiters built on a Wakeup; `co_await wakeup` uses it.
    [[nodiscard]] bool park(std::coroutine_handle<> coroutine);

    [[nodiscard]] auto operator co_await() noexcept
    {
        struct Awaiter {
            Wakeup& wakeup;
            [[nodiscard]] bool await_ready() const { return wakeup.isWoken(); }
            [[nodiscard]] bool await_suspend(std::coroutine_handle<> coroutine) { return wakeup.park(coroutine); }
            void await_resume() const noexcept { }
        };
        return Awaiter { *this };
    }

private:
    mutable std::mutex m_mutex;
    bool m_woken = false; // guarded by m_mutex
    std::coroutine_handle<> m_suspended; // guarded by m_mutex; set while one waits
    Executor* m_executor = nullptr; // guarded by m_mutex; where m_suspended resumes
};

} // namespace veltrin::platform
