#pragma once
// Paces a closure to at most one run per 1/30 s of media time: the first ask
// of a quiet period runs it at once; asks within the interval are folded into
// one deferred run at the interval's end (a main-thread task sleeping on the
// continuous clock), which reads the owner's latest state. Dropping the
// Retarget drops a pending run. Main thread only.

#include "platform/concurrency/TaskHandle.hpp"

#include <functional>
#include <memory>

namespace veltrin {

class Retarget {
public:
    static constexpr double interval = 1.0 / 30.0; // seconds

    explicit Retarget(std::function<void()> lean);
    ~Retarget();
    Retarget(const Retarget&) = delete;
    Retarget& operator=(const Retarget&) = delete;

    void ask();
    [[nodiscard]] bool isWaiting() const;

    struct State; // shared with the deferred run, which holds it weakly

private:
    std::shared_ptr<State> m_state;
};

} // namespace veltrin
