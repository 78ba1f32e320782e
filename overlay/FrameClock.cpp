/*
 * Calls a step function from a repeating precise Qt timer, passing the monotonic time now and the
 * time one interval later. install() only builds the timer and the clock begins paused, so steps
 * come once setPaused(false) follows install().
 */
#include "overlay/FrameClock.hpp"

#include <QTimer>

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
        // QTimer takes whole milliseconds: 60 Hz gives lround(16.67) = 17. The floor of 1 matters
        // because an interval of 0 fires on every pass of the event loop.
        m_timer->setInterval(std::max(1, int(std::lround(m_interval * 1000))));
        QObject::connect(m_timer.get(), &QTimer::timeout, [this] {
            const double now = monotonicSeconds();
            m_step(now, now + m_interval);
        });
    }

    void setPaused(bool paused) override
    {
        m_paused = paused;
        if (!m_timer)
            return;
        if (paused)
            m_timer->stop();
        else if (!m_timer->isActive())
            m_timer->start();
    }

    bool paused() const override { return m_paused; }

private:
    double m_interval; // seconds
    Step m_step;
    std::unique_ptr<QTimer> m_timer; // made on the painter thread
    std::atomic<bool> m_paused = true;
};

} // namespace

FrameClock::~FrameClock() = default;

std::unique_ptr<FrameClock> FrameClock::display(double refreshRate)
{
    // NaN fails the comparison too, so the constructor never divides by zero.
    return std::make_unique<DisplayClock>(refreshRate > 0 && std::isfinite(refreshRate) ? refreshRate : 60.0);
}

} // namespace veltrin
