#pragma once
// An unstructured task on the main queue whose end any number of callers can
// await: a model's download, a follower's move.
//
// - start() spawns the body (it begins on a later turn), so the handle exists
//   before the body runs. The body's errors end it quietly, as spawn's do.
// - join() returns once the body has ended, at once when it already has; the
//   caller resumes on its own executor. Handles are shared: a joiner keeps
//   the task's state alive.
// - Main thread only.

#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/TaskHandle.hpp"

#include <memory>
#include <vector>

namespace veltrin {

class JoinableTask {
public:
    [[nodiscard]] static std::shared_ptr<JoinableTask> start(platform::TaskBody body);
    static QCoro::Task<> join(std::shared_ptr<JoinableTask> task);

    // Asks the body to stop (its token).
    void cancel();
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }
    [[nodiscard]] bool isFinished() const { return m_finished; }

private:
    static QCoro::Task<> run(std::shared_ptr<JoinableTask> task, platform::TaskBody body, std::stop_token token);

    platform::TaskHandle m_handle;
    bool m_cancelled = false;
    bool m_finished = false;
    std::vector<platform::Continuation<>> m_joiners;
};

} // namespace veltrin
