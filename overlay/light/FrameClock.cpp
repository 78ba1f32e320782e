#include "overlay/light/FrameClock.hpp"

#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <ctime>

namespace veltrin {

namespace {

double monotonicSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

class DisplayClock final : public FrameClock {
public:
    explicit DisplayClock(double rate)
        : m_interval(1.0 / rate)
    {
    }

    void install(Step step) override
    {
        m_step = std::move(step);
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(true);
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
            const double now = monotonicSeconds();
            // Deadlines a whole interval apart keep the average rate exact
            // though the timer counts whole milliseconds; a late tick does
            // not bunch the next ones up.
            m_deadline = std::max(m_deadline + m_interval, now);
            arm(now);
            m_step(now, now + m_interval);
        });
    }

    void setPaused(bool paused) override
    {
        m_paused = paused;
        if (!m_timer)
            return;
        if (paused) {
            m_timer->stop();
        } else if (!m_timer->isActive()) {
            const double now = monotonicSeconds();
            m_deadline = now;
            arm(now);
        }
    }

    bool paused() const override { return m_paused; }

private:
    // Starts the timer for the tick after m_deadline, unless paused.
    void arm(double now)
    {
        if (m_paused)
            return;
        const double wait = m_deadline + m_interval - now;
        m_timer->start(std::max(0, int(std::lround(wait * 1000))));
    }

    double m_interval; // seconds
    double m_deadline = 0; // CLOCK_MONOTONIC seconds of the latest tick
    Step m_step;
    std::unique_ptr<QTimer> m_timer; // made on the painter thread
    std::atomic<bool> m_paused = true;
};

} // namespace

FrameClock::~FrameClock() = default;

std::unique_ptr<FrameClock> FrameClock::display(double refreshRate)
{
    return std::make_unique<DisplayClock>(refreshRate > 0 && std::isfinite(refreshRate) ? refreshRate : 60.0);
}

} // namespace veltrin
