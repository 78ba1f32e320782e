/*
 * Moves a value toward a target by solving the spring equation exactly over the time since the
 * last step, so late or uneven ticks do not change the curve. Unless immediate is set, setTarget()
 * starts the timer, each tick calls step(), and step() stops the timer once distance and speed are
 * both small. Position and velocity carry over between steps, which lets the target move
 * mid-flight.
 */
#include "platform/ui/SpringFollower.hpp"

#include "platform/layers/MediaClock.hpp"

#include <cmath>
#include <numbers>

namespace veltrin::platform {

SpringFollower::SpringFollower(QObject* parent)
    : QObject(parent)
{
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, [this] { step(MediaClock::shared().now()); });
}

void SpringFollower::setTarget(double target)
{
    if (target == m_target)
        return;
    m_target = target;
    Q_EMIT targetChanged();
    if (m_immediate) {
        m_velocity = 0;
        setValue(target);
        return;
    }
    if (!m_timer.isActive()) {
        // Time spent at rest must not count into the first step's dt.
        m_last = MediaClock::shared().now();
        m_timer.start();
        Q_EMIT movingChanged();
    }
}

void SpringFollower::setResponse(double seconds)
{
    if (seconds <= 0 || seconds == m_response)
        return;
    m_response = seconds;
    Q_EMIT responseChanged();
}

void SpringFollower::setImmediate(bool immediate)
{
    if (immediate == m_immediate)
        return;
    m_immediate = immediate;
    Q_EMIT immediateChanged();
    if (immediate) {
        stop();
        setValue(m_target);
    }
}

void SpringFollower::step(double now)
{
    const double dt = std::max(0.0, now - m_last);
    m_last = now;
    // Critically damped: y(t) = (y0 + (v0 + w·y0)·t)·e^{−w·t}.
    const double w = 2.0 * std::numbers::pi / m_response;
    const double y0 = m_value - m_target;
    const double decay = std::exp(-w * dt);
    // From 0 to 100 with response 0.4, w is about 15.7, so after 1/60 s y is about -97.1 and the
    // value about 2.9.
    const double y = (y0 + (m_velocity + w * y0) * dt) * decay;
    m_velocity = (m_velocity - w * (m_velocity + w * y0) * dt) * decay;
    if (std::abs(y) < 0.001 && std::abs(m_velocity) < 0.01) {
        m_velocity = 0;
        // Stopped before the final value goes out, so a valueChanged handler that sets a new
        // target can start the timer again.
        stop();
        setValue(m_target);
        return;
    }
    setValue(m_target + y);
}

void SpringFollower::setValue(double value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT valueChanged();
}

void SpringFollower::stop()
{
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    Q_EMIT movingChanged();
}

} // namespace veltrin::platform
