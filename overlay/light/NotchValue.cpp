/*
 * Queues new targets, applies them at the next ticker frame and signals when the sampled number
 * differs from the last one.
 */
#include "overlay/light/NotchValue.hpp"

#include "ui/FrameTicker.hpp"

namespace veltrin {

NotchValue::NotchValue(FrameTickerSource& frames, double value, QObject* parent)
    : QObject(parent)
    , m_frames(frames)
    , m_motion({ value })
    , m_value(value)
{
}

NotchValue::~NotchValue()
{
    if (m_ticking)
        m_ticker->invalidate();
}

void NotchValue::set(double value, std::optional<NotchCurve> curve)
{
    // Queued without a start time: frame() gives the whole batch its own time, in call order, so
    // the last target wins.
    m_pending.push_back({ value, curve });
    if (m_ticking)
        return;
    m_ticker = m_frames.link([this](double time) { frame(time); });
    m_ticking = m_ticker != nullptr;
    if (m_ticking)
        return;
    // No screen to time it: nothing shows the way, so arrive at once.
    m_pending.clear();
    m_motion = NotchMotion<1>({ value });
    frame(0);
}

void NotchValue::frame(double time)
{
    for (const Pending& pending : m_pending)
        m_motion.set({ pending.value }, pending.curve, time);
    m_pending.clear();
    const double sampled = m_motion.value(time)[0];
    // The motion is sampled before this check, so the final value is still published on the frame
    // that stops the ticker.
    if (!m_motion.isMoving() && m_ticking) {
        m_ticker->invalidate();
        m_ticking = false;
    }
    if (sampled != m_value) {
        m_value = sampled;
        emit valueChanged();
    }
}

} // namespace veltrin
