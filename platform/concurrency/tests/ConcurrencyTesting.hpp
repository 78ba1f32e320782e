#pragma once
// Helpers of the concurrency tests: finishing a task on the main thread,
// reading back log lines, and naming the executor a case runs on.

#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/SerialQueue.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/LogCapture.hpp"

#include <QCoro/QCoroTask>

#include <exception>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <vector>

namespace veltrin::platform {

namespace detail {
// Awaits a finished task, so it never suspends; QCoro::waitFor is no help
// here, as it never returns when the task threw.
template <class T> QCoro::Task<> takeOutcome(QCoro::Task<T>& task, std::optional<T>& value, std::exception_ptr& error)
{
    try {
        value.emplace(co_await task);
    } catch (...) {
        error = std::current_exception();
    }
}

inline QCoro::Task<> takeOutcome(QCoro::Task<>& task, std::exception_ptr& error)
{
    try {
        co_await task;
    } catch (...) {
        error = std::current_exception();
    }
}
} // namespace detail

// Answers the result of a finished task or rethrows its exception.
template <class T> T outcome(QCoro::Task<T>& task)
{
    if (!task.isReady())
        throw std::logic_error("the task has not finished");
    std::exception_ptr error;
    if constexpr (std::is_void_v<T>) {
        detail::takeOutcome(task, error);
        if (error)
            std::rethrow_exception(error);
    } else {
        std::optional<T> value;
        detail::takeOutcome(task, value, error);
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
}

// Turns the main event loop until `task` (which ends on the main thread) has
// finished, then answers its result or rethrows its exception; gives up after
// `patience`.
template <class T> T complete(QCoro::Task<T>& task, std::chrono::milliseconds patience = std::chrono::seconds(10))
{
    if (!testing::waitUntil([&] { return task.isReady(); }, patience))
        throw std::runtime_error("the task did not finish");
    return outcome(task);
}

// The log capture of every test folder, under the names these tests use.
using veltrin::testing::LogCapture;
using veltrin::testing::LogLine;

enum class On { main, serial };

inline const char* name(On on)
{
    return on == On::main ? "main" : "serial";
}

// The executor of a case: the main queue, or the given serial queue.
inline Executor& executorFor(On on, SerialQueue& serial)
{
    return on == On::main ? static_cast<Executor&>(MainQueue::shared()) : serial;
}

// Runs `start` as a work item of `executor` and waits until it has run (on
// the main thread it runs at once).
inline void runAsItemOf(Executor& executor, const std::function<void()>& start)
{
    if (executor.isCurrent()) {
        start();
        return;
    }
    bool done = false;
    std::mutex mutex;
    executor.post([&] {
        start();
        const std::lock_guard lock(mutex);
        done = true;
    });
    if (!testing::waitUntil([&] {
            const std::lock_guard lock(mutex);
            return done;
        }))
        throw std::runtime_error("the executor did not run the item");
}

} // namespace veltrin::platform
