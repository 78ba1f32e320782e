#pragma once
// A display link the test fires by hand: fire() runs one step on the painter
// thread with the given times, unless the painter paused the link, and
// returns once it has run.

#include "overlay/light/FrameClock.hpp"

#include <QMetaObject>
#include <QObject>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace veltrin::testing {

class ManualFrameClock final : public FrameClock {
public:
    ~ManualFrameClock() override { delete m_context; }

    void install(Step step) override
    {
        std::lock_guard lock(m_mutex);
        m_step = std::move(step);
        m_context = new QObject; // made on, and so living on, the painter thread
        m_installed.notify_all();
    }
    void setPaused(bool paused) override { m_paused = paused; }
    bool paused() const override { return m_paused; }

    // Whether a step ran.
    bool fire(double now, double next)
    {
        bool ran = false;
        QMetaObject::invokeMethod(
            context(),
            [&] {
                if (m_paused)
                    return;
                m_step(now, next);
                ran = true;
            },
            Qt::BlockingQueuedConnection);
        return ran;
    }

    // A round trip to the painter thread: whatever was posted before has run.
    void sync()
    {
        QMetaObject::invokeMethod(
            context(), [] {}, Qt::BlockingQueuedConnection);
    }

private:
    QObject* context()
    {
        std::unique_lock lock(m_mutex);
        m_installed.wait(lock, [this] { return m_context != nullptr; });
        return m_context;
    }

    std::mutex m_mutex;
    std::condition_variable m_installed;
    Step m_step; // set once, before m_context
    QObject* m_context = nullptr; // guarded by m_mutex
    std::atomic<bool> m_paused = true;
};

} // namespace veltrin::testing
