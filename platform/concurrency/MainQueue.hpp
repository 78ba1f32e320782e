#pragma once
// The main queue: the executor of the Qt application's thread, where views
// and the model objects they watch live.
//
// Items are delivered by the application's event loop (also by nested event
// loops and QCoreApplication::processEvents), after every item posted before.
// Items still queued when the application object is destroyed never run.
// Posting without an application object throws std::logic_error.

#include "platform/concurrency/Executor.hpp"

namespace veltrin::platform {

class MainQueue final : public Executor {
public:
    [[nodiscard]] static MainQueue& shared();
    static void async(std::function<void()> work) { shared().post(std::move(work)); }
    // Whether the calling thread is the application's thread (false while
    // there is no application object).
    [[nodiscard]] static bool isMain();

    void post(std::function<void()> work) override;
    [[nodiscard]] bool isCurrent() const override { return isMain(); }

    MainQueue(const MainQueue&) = delete;
    MainQueue& operator=(const MainQueue&) = delete;

private:
    MainQueue() = default;
};

} // namespace veltrin::platform
