/*
 * Carries work from other threads to a painter thread and turns it into presented images there.
 * Work crosses over as queued calls on a context object that lives on that thread, while state
 * changes travel through a locked inbox. Each clock tick drains the inbox, samples the motions,
 * builds a frame and draws it into a pooled image for the present callback.
 */
#include "overlay/light/NotchPainter.hpp"

#include "overlay/light/NotchShading.hpp"

#include <QMetaObject>

#include <algorithm>
#include <cmath>

namespace veltrin {

NotchPainter::NotchPainter(Present present)
    : m_present(std::move(present))
{
    m_thread.setObjectName(QStringLiteral("Notch light"));
    m_thread.start();
    m_context = new QObject;
    // Queued calls run on the thread their receiver lives on, so this move is what brings posted
    // work to the painter thread.
    m_context->moveToThread(&m_thread);
}

NotchPainter::~NotchPainter()
{
    // The clock and the context are destroyed on their own thread, and blocking until then keeps a
    // tick from reaching members that are going away. The event loop has to be running for this,
    // so quit() comes after.
    QMetaObject::invokeMethod(
        m_context,
        [this] {
            m_clock.reset();
            delete m_context;
        },
        Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

void NotchPainter::post(std::function<void()> work)
{
    QMetaObject::invokeMethod(m_context, std::move(work), Qt::QueuedConnection);
}

void NotchPainter::send(Change change)
{
    {
        // The change is stored before the wake is posted, so the tick that follows finds it.
        std::lock_guard lock(m_inboxLock);
        m_inbox.push_back(std::move(change));
    }
    post([this] {
        if (m_clock)
            m_clock->setPaused(false);
    });
}

void NotchPainter::link(std::unique_ptr<FrameClock> clock)
{
    // A queued call runs before the destructor's blocking one, so the clock
    // is always taken over.
    FrameClock* handed = clock.release();
    // std::function needs a copyable callable, which a captured unique_ptr would prevent, so a raw
    // pointer crosses over and is owned again at once. A second clock is thereby deleted at the
    // early return.
    post([this, handed] {
        std::unique_ptr<FrameClock> owned(handed);
        if (m_clock)
            return;
        m_clock = std::move(owned);
        m_clock->setPaused(true);
        m_clock->install([this](double now, double next) { step(now, next); });
    });
}

void NotchPainter::step(double now, double next)
{
    std::vector<Change> changes;
    {
        std::lock_guard lock(m_inboxLock);
        // Swapping empties the inbox under a short lock; a change that itself calls send() meets
        // no held lock and lands in the next batch.
        changes.swap(m_inbox);
    }
    for (const Change& change : changes)
        change(m_state, next);

    NotchLightState& s = m_state;
    const auto pose = s.pose.value(now);
    const auto opacity = s.opacity.value(now);
    const auto levels = s.levels.value(now);
    const auto groups = s.groups.value(now);
    const auto glyph = s.glyph.value(now);
    const auto disc = s.disc.value(now);

    // The negated comparison also catches a NaN width. If no image is free, `blank` stays false
    // and the clock runs on, so the clearing is tried again.
    if (!s.layout || !(s.size.width() > 0)) {
        if (!blank() && draw(std::nullopt))
            m_blank.store(true, std::memory_order_release);
        if (blank())
            m_clock->setPaused(true);
        return;
    }
    NotchFrame frame = s.layout->light(
        NotchPose::from(pose), levels, groups, s.dial.turned(now), glyph[0], disc[0], s.size, s.scale);
    frame.accent = { s.tint[0], s.tint[1], s.tint[2], s.tint[3] };
    frame.ring = { s.ring[0], s.ring[1], s.ring[2], s.ring[3] };
    frame.corners.w = float(s.scale);
    frame.canvas.z = float(opacity[0]);
    // Cleared before drawing, so whoever receives the image already reads `blank` as false.
    m_blank.store(false, std::memory_order_release);
    if (!draw(frame))
        return;
    if (!s.isMoving() && frame.groups.w == 0)
        m_clock->setPaused(true);
}

bool NotchPainter::draw(const std::optional<NotchFrame>& frame)
{
    const double wide = std::ceil(m_state.size.width() * m_state.scale);
    const double high = std::ceil(m_state.size.height() * m_state.scale);
    if (!(wide > 0) || !(high > 0))
        return true;
    std::shared_ptr<QImage>* free = nullptr;
    for (auto& image : m_pool) {
        // A count of one means only the pool holds the image. Copies are handed out on this thread
        // alone, so the count cannot rise in between.
        if (!image || image.use_count() == 1) {
            free = &image;
            break;
        }
    }
    if (!free)
        return false;
    const QSize pixels { int(wide), int(high) };
    if (!*free || (*free)->size() != pixels)
        *free = std::make_shared<QImage>(pixels, QImage::Format_ARGB32_Premultiplied);
    QImage& image = **free;
    image.setDevicePixelRatio(m_state.scale);
    // Shading writes only the shape's box, so the previous frame must be wiped from the rest.
    image.fill(Qt::transparent);
    Presented presented { *free, {}, frame };
    if (frame) {
        NotchShading::paint(image, *frame, m_state.marks.get());
        presented.outline = outline(*frame);
    }
    m_present(std::move(presented));
    return true;
}

QPainterPath NotchPainter::outline(const NotchFrame& frame)
{
    // Moves layout x to canvas x, the reverse of the shift used when sampling pixels.
    const double ox = frame.canvas.w;
    const double l = frame.geometry.x + ox, r = frame.geometry.y + ox, b = frame.geometry.z;
    const double half = std::max(0.0, (r - l) / 2);
    const double rl = std::clamp(double(frame.corners.x), 0.0, std::min(half, std::max(0.0, b)));
    const double rr = std::clamp(double(frame.corners.y), 0.0, std::min(half, std::max(0.0, b)));
    QPainterPath path;
    if (!(r > l) || !(b > 0))
        return path;
    path.moveTo(l, 0);
    path.lineTo(r, 0);
    path.lineTo(r, b - rr);
    // Qt counts angles counterclockwise from three o'clock, so −90 sweeps clockwise. With r = 110,
    // b = 30 and rr = 10 the arc runs from (110, 20) to (100, 30).
    path.arcTo(QRectF(r - 2 * rr, b - 2 * rr, 2 * rr, 2 * rr), 0, -90);
    path.lineTo(l + rl, b);
    path.arcTo(QRectF(l, b - 2 * rl, 2 * rl, 2 * rl), 270, -90);
    path.closeSubpath();
    return path;
}

} // namespace veltrin
