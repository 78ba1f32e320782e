#pragma once
// A labelled serial queue ("dataset.writes", "telemetry.outbox"): an executor
// that owns one thread with an event loop. Serial workers own one and hop onto
// it at the start of each call.
//
// Contract
// - Items run one at a time in posting order (per posting thread), on the
//   queue's thread; post()/async() never block and never drop an item.
// - sync() runs its work on the queue and waits for it, returning its result
//   or rethrowing its exception on the caller's thread. Called on the queue
//   itself it runs the work inline, so it never deadlocks on its own queue.
//   It does deadlock when the work waits for the calling thread (two queues
//   syncing onto each other, or work that syncs back onto the caller).
// - after() runs its work on the queue no sooner than `delay` later (measured
//   on the monotonic clock, like every timer of the event loop).
// - The destructor lets every item posted before it, and every item those
//   items post while the queue drains, run to the end; then it joins the
//   thread. Delayed items that are not yet due are dropped. It must not run on
//   the queue's own thread, and nothing may post to a queue whose destructor
//   has begun, except the items it is draining.
// - The thread carries the label as its name (seen in debuggers and `top -H`).

#include "platform/concurrency/Executor.hpp"

#include <QString>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace veltrin::platform {

class SerialQueue final : public Executor {
public:
    explicit SerialQueue(QString label);
    ~SerialQueue() override;
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    [[nodiscard]] const QString& label() const { return m_label; }

    void post(std::function<void()> work) override;
    [[nodiscard]] bool isCurrent() const override;

    void async(std::function<void()> work) { post(std::move(work)); }
    void sync(std::function<void()> work) { sync<std::function<void()>&>(work); }
    template <class F> auto sync(F&& work) -> std::invoke_result_t<F>;
    void after(std::chrono::milliseconds delay, std::function<void()> work);

private:
    class Worker;

    // Posts `item` and blocks until it has run; `item` must not throw.
    void runAndWait(const std::function<void()>& item);

    QString m_label;
    std::unique_ptr<Worker> m_worker;
};

template <class F> auto SerialQueue::sync(F&& work) -> std::invoke_result_t<F>
{
    using Result = std::invoke_result_t<F>;
    static_assert(!std::is_reference_v<Result>, "sync returns values; return a pointer to share an object");
    if (isCurrent())
        return std::invoke(std::forward<F>(work));
    std::exception_ptr error;
    if constexpr (std::is_void_v<Result>) {
        runAndWait([&] {
            try {
                std::invoke(std::forward<F>(work));
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<Result> result;
        runAndWait([&] {
            try {
                result.emplace(std::invoke(std::forward<F>(work)));
            } catch (...) {
                error = std::current_exception();
            }
        });
        if (error)
            std::rethrow_exception(error);
        return std::move(*result);
    }
}

} // namespace veltrin::platform
