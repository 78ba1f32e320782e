/*
 * Supplies frame callbacks from a timer when no view drives the scene. Each link owns its timer
 * and begins ticking on construction; invalidating or destroying it ends the callbacks.
 */
#include "ui/FrameTicker.hpp"

#include "platform/layers/MediaClock.hpp"

#include <QGuiApplication>
#include <QTimer>

namespace veltrin {
namespace {

constexpr double frameInterval = 1.0 / 60.0;

class TimerLink final : public FrameTicker {
public:
    explicit TimerLink(std::function<void(double)> frame)
        : m_frame(std::move(frame))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(16);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // The callback may invalidate this link; keep the function alive.
            const auto frame = m_frame;
            // Passes the time one frame ahead, when the drawing is expected to show, and not the
            // time of the tick.
            frame(platform::MediaClock::shared().now() + frameInterval);
        });
        m_timer.start();
    }
    void invalidate() override { m_timer.stop(); }

private:
    std::function<void(double)> m_frame;
    QTimer m_timer;
};

class ScreenSource final : public FrameTickerSource {
public:
    std::unique_ptr<FrameTicker> link(std::function<void(double)> frame) override
    {
        return std::make_unique<TimerLink>(std::move(frame));
    }
};

} // namespace

FrameTicker::~FrameTicker() = default;

FrameTickerSource::~FrameTickerSource() = default;

FrameTickerSource* FrameTickerSource::screen()
{
    static ScreenSource source;
    // The source is shared and lives until the program exits, but the screen is checked on each
    // call, so the result can change between calls.
    return QGuiApplication::primaryScreen() ? &source : nullptr;
}

} // namespace veltrin
