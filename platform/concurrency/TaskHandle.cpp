#include "platform/concurrency/TaskHandle.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/Log.hpp"

#include <atomic>
#include <exception>

namespace veltrin::platform {

namespace detail {
struct TaskState {
    std::stop_source stop;
    std::atomic<bool> finished { false };
};
} // namespace detail

namespace {

void logFailure(const QString& message)
{
    Log(QStringLiteral("tasks")).error(message);
}

// The task's root frame. It holds the body as a parameter, so the closure
// outlives the body's coroutine, and it is where the body's errors end.
// A task cancelled before its turn came never starts its body: the body may
// belong to an object that is already gone.
QCoro::Task<> runTask(std::shared_ptr<detail::TaskState> state, TaskBody body)
{
    if (state->stop.stop_requested()) {
        state->finished.store(true, std::memory_order_release);
        co_return;
    }
    try {
        co_await body(state->stop.get_token());
    } catch (const CancellationError&) {
    } catch (const std::exception& error) {
        logFailure(QStringLiteral("a task failed: ") + QString::fromUtf8(error.what()));
    } catch (...) {
        logFailure(QStringLiteral("a task failed with an exception of unknown type"));
    }
    state->finished.store(true, std::memory_order_release);
}

} // namespace

TaskHandle::TaskHandle(std::shared_ptr<detail::TaskState> state)
    : m_state(std::move(state))
{
}

void TaskHandle::cancel()
{
    if (m_state)
        m_state->stop.request_stop();
}

bool TaskHandle::isFinished() const
{
    return !m_state || m_state->finished.load(std::memory_order_acquire);
}

TaskHandle spawn(Executor& executor, TaskBody body)
{
    auto state = std::make_shared<detail::TaskState>();
    // The returned QCoro::Task is dropped at once: QCoro then frees the frame
    // when the coroutine ends.
    executor.post([state, body = std::move(body)]() mutable { runTask(state, std::move(body)); });
    return TaskHandle(std::move(state));
}

TaskHandle spawn(TaskBody body)
{
    Executor* executor = Executor::current();
    return spawn(executor ? *executor : MainQueue::shared(), std::move(body));
}

} // namespace veltrin::platform
