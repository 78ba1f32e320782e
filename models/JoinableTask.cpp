/*
 * Runs a body on the main queue and wakes its joiners when it ends, by return or by exception.
 * run() holds the shared task until then, and join() queues a continuation unless m_finished is
 * set.
 */
#include "models/JoinableTask.hpp"

#include "platform/concurrency/MainQueue.hpp"

namespace veltrin {

std::shared_ptr<JoinableTask> JoinableTask::start(platform::TaskBody body)
{
    auto task = std::make_shared<JoinableTask>();
    // A plain lambda around the coroutine: a coroutine lambda would read its
    // captures from a closure that is gone.
    task->m_handle = platform::spawn(platform::MainQueue::shared(),
        [task, body = std::move(body)](std::stop_token token) { return run(task, body, token); });
    return task;
}

QCoro::Task<> JoinableTask::run(std::shared_ptr<JoinableTask> task, platform::TaskBody body, std::stop_token token)
{
    try {
        co_await body(token);
    } catch (...) {
        // Set before the joiners resume, so that one which joins again returns at once; the list
        // is swapped out so that it cannot change under the loop.
        task->m_finished = true;
        for (platform::Continuation<>& joiner : std::exchange(task->m_joiners, {}))
            joiner.resume();
        throw;
    }
    task->m_finished = true;
    for (platform::Continuation<>& joiner : std::exchange(task->m_joiners, {}))
        joiner.resume();
}

QCoro::Task<> JoinableTask::join(std::shared_ptr<JoinableTask> task)
{
    if (task->m_finished)
        co_return;
    platform::Continuation<> ended;
    task->m_joiners.push_back(ended);
    co_await ended;
}

void JoinableTask::cancel()
{
    m_cancelled = true;
    m_handle.cancel();
}

} // namespace veltrin
