#pragma once
// The render thread of the notch light, "Notch light": it alone owns the
// drawing state (NotchLightState) and the display link (a FrameClock). The
// main thread hands it changes; each is applied at the next refresh with
// that refresh's `next`, so a motion at rest starts on the first frame that
// shows the change. At every refresh the thread samples the motions, builds
// a NotchFrame, shades it into one of three images and presents it.
//
// The link runs from a send() until a frame has been drawn with nothing
// moving and the left indicator hidden (the dial turns while it shows), or
// until one cleared frame has been presented with no layout; then it pauses
// until the next send(). Changes sent before link() wait in the inbox.
//
// States of `blank`: false from the first frame drawn with a layout until a
// cleared frame has been presented after the layout was dropped; set by the
// render thread (release), read anywhere (acquire).
//
// Failures: with every image still held by its consumer nothing is
// presented and the link keeps running, so the next refresh tries again; a
// view of no pixels counts as drawn.
//
// The thread runs at normal priority: raising it needs privileges a desktop
// program does not have.

#include "overlay/light/FrameClock.hpp"
#include "overlay/light/NotchFrame.hpp"
#include "overlay/light/NotchLightState.hpp"

#include <QImage>
#include <QPainterPath>
#include <QThread>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrin {

class NotchPainter {
public:
    using Change = std::function<void(NotchLightState& state, double next)>;

    struct Presented {
        std::shared_ptr<const QImage> image; // device pixel ratio = the scale
        QPainterPath outline; // the drawn shape in view points; empty for a cleared frame
        std::optional<NotchFrame> frame; // none for a cleared frame
    };
    // Called on the painter thread with each presented image.
    using Present = std::function<void(Presented)>;

    static constexpr int drawables = 3;

    explicit NotchPainter(Present present);
    ~NotchPainter();
    NotchPainter(const NotchPainter&) = delete;
    NotchPainter& operator=(const NotchPainter&) = delete;

    // Any thread.
    void send(Change change);
    // Installs the display link on the painter thread, paused; once.
    void link(std::unique_ptr<FrameClock> clock);
    [[nodiscard]] bool blank() const { return m_blank.load(std::memory_order_acquire); }

    // The outline of a frame's shape in view points.
    [[nodiscard]] static QPainterPath outline(const NotchFrame& frame);

private:
    void step(double now, double next);
    bool draw(const std::optional<NotchFrame>& frame);
    void post(std::function<void()> work);

    Present m_present;
    QThread m_thread;
    QObject* m_context = nullptr; // lives on m_thread

    std::mutex m_inboxLock;
    std::vector<Change> m_inbox; // guarded by m_inboxLock
    std::atomic<bool> m_blank = false;

    // Painter thread only.
    std::unique_ptr<FrameClock> m_clock;
    NotchLightState m_state;
    std::array<std::shared_ptr<QImage>, drawables> m_pool;
};

} // namespace veltrin
