#pragma once
// An executor runs work items one at a time, in the order they were posted,
// on one thread: the main queue on the application's thread, a SerialQueue on
// a thread of its own. Coroutines of this code base always continue on the
// executor they run on; `resumeOn` is the one way to move a coroutine to
// another executor.
//
// Contract
// - post() may be called from any thread; it never blocks and never drops an
//   item. Items posted by one thread run in the order that thread posted them.
// - An item that throws does not stop its executor: the exception is written
//   to the diagnostic log (subsystem "app.veltrin", category "tasks").
// - Executors need the Qt application object: they deliver their items through
//   its event dispatching.

#include <coroutine>
#include <functional>
#include <stdexcept>

namespace veltrin::platform {

class Executor {
public:
    virtual ~Executor();

    virtual void post(std::function<void()> work) = 0;
    // Whether the calling thread is this executor's thread.
    [[nodiscard]] virtual bool isCurrent() const = 0;
    // The executor of the calling thread: the main queue on the main thread,
    // a SerialQueue on its own thread, nullptr on any other thread.
    [[nodiscard]] static Executor* current();

protected:
    // Marks the calling thread as `executor`'s (nullptr unmarks it).
    static void bindCurrentThread(Executor* executor);
    // Runs one item the way every executor does: an exception ends the item,
    // never the executor.
    static void runItem(const std::function<void()>& work);
};

namespace detail {

// The awaiter of resumeOn: always suspends, and resumes the coroutine as a new
// work item of the target, so it runs after everything posted there before;
// never when the target can take no work (its post throws std::logic_error).
class Hop {
public:
    explicit Hop(Executor& target)
        : m_target(&target)
    {
    }
    [[nodiscard]] bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> coroutine) const
    {
        // The coroutine may resume on the target (and destroy this awaiter)
        // before post() returns, so nothing of `this` is touched afterwards.
        Executor* target = m_target;
        try {
            target->post([coroutine] { coroutine.resume(); });
        } catch (const std::logic_error&) {
            // The target takes no more work: the main queue once the
            // application object is gone, at the end of the process. The
            // coroutine stays suspended for good; resuming it here, with the
            // error, would run the rest of it on the wrong thread.
        }
    }
    void await_resume() const noexcept { }

private:
    Executor* m_target;
};

} // namespace detail

// `co_await resumeOn(executor);` continues the coroutine as a work item of
// `executor`, on a later turn even when it is the current one.
[[nodiscard]] inline detail::Hop resumeOn(Executor& executor)
{
    return detail::Hop(executor);
}

} // namespace veltrin::platform
