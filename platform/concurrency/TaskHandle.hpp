#pragma once
// Unstructured tasks ("start a task"): spawn() runs a coroutine body on an
// executor, beginning on a later turn of that executor, never inline.
//
// Contract
// - The task owns its std::stop_source and hands the token to the body;
//   TaskHandle::cancel() requests stop. Dropping every handle does not cancel
//   the task: it runs on to its end.
// - The body (the std::function and whatever it captures) is kept alive until
//   the body's coroutine has finished, so a coroutine lambda with captures is
//   safe here.
// - The body's exceptions never escape: CancellationError is dropped silently,
//   any other exception is written to the diagnostic log (subsystem
//   "app.veltrin", category "tasks") with its what().
// - The body runs on the executor and continues wherever its awaits leave it;
//   the awaits of this layer always come back to the executor.
// - TaskHandle is a copyable, thread-safe view of the task's shared state.

#include "platform/concurrency/Executor.hpp"

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <stop_token>

namespace veltrin::platform {

using TaskBody = std::function<QCoro::Task<>(std::stop_token)>;

namespace detail {
struct TaskState; // shared by a task's root frame and its handles
} // namespace detail

class TaskHandle {
public:
    // A handle to no task: cancel() does nothing and isFinished() is true.
    TaskHandle() = default;

    // Requests stop on the task's token; any thread, any number of times.
    void cancel();
    // Whether the body has ended, in any way.
    [[nodiscard]] bool isFinished() const;

private:
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state);
    friend TaskHandle spawn(Executor& executor, TaskBody body);

    std::shared_ptr<detail::TaskState> m_state;
};

TaskHandle spawn(Executor& executor, TaskBody body);
// Spawns on the calling thread's executor, else on the main queue.
TaskHandle spawn(TaskBody body);

} // namespace veltrin::platform
