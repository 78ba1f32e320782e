/*
 * Turns calls made on the main thread into closures that the painter later applies to its own
 * state, so no state is shared under a lock here. The closures carry their values by copy, and
 * those that start motions use the painter's `next` frame time as the start. Marks are looked up
 * or rendered before their change is sent, on the calling side. Pictures come back through the
 * event loop and become the texture of a single image node.
 */
#include "overlay/light/NotchLight.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/layers/MediaClock.hpp"

#include <QQuickWindow>
#include <QSGImageNode>
#include <QScreen>

#include <chrono>

namespace veltrin {

NotchLight::NotchLight(MakeClock makeClock, platform::ContinuousClock& waits, QQuickItem* parent)
    : QQuickItem(parent)
    , m_makeClock(std::move(makeClock))
    , m_waits(waits)
    , m_painter([this](NotchPainter::Presented picture) {
        // Queued, so the picture is taken over on the item's own thread and not inside the
        // painter's call. With the item as context, Qt drops calls still waiting when the item
        // goes.
        QMetaObject::invokeMethod(
            this,
            [this, picture = std::move(picture)] {
                m_newest = picture;
                update();
                emit presented();
            },
            Qt::QueuedConnection);
    })
{
    // Without this flag Qt Quick would not call updatePaintNode().
    setFlag(ItemHasContents);
}

NotchLight::~NotchLight() = default;

std::unique_ptr<FrameClock> NotchLight::screenClock(QQuickWindow& window)
{
    const QScreen* screen = window.screen();
    return FrameClock::display(screen ? screen->refreshRate() : 0);
}

void NotchLight::reset(int take)
{
    m_mount = take;
    m_pose = {};
    m_crossLook.reset();
    // The clock is read here and not in the closure, so the dial starts at the moment of the call
    // even if the painter takes up the change later.
    const double time = platform::MediaClock::shared().now();
    send([time](NotchLightState& state, double) { state.reset(time); });
}

std::shared_ptr<const NotchMarks::Image> NotchLight::marks(const NotchLayout& layout)
{
    // Badge and offer are not part of the key, so layouts that differ only in those share one
    // image. A null result is not kept, so a view still without a size is tried again on the next
    // call.
    const auto key = NotchMarks::Key::of(layout, m_size, m_scale);
    if (const auto found = m_drawn.constFind(key); found != m_drawn.constEnd())
        return *found;
    auto drawn = NotchMarks::draw(layout, m_size, m_scale);
    if (drawn)
        m_drawn.insert(key, drawn);
    return drawn;
}

void NotchLight::show(const NotchLayout& layout)
{
    m_layout = layout;
    // Layout and marks travel in one change, so the painter cannot pair a new label's layout with
    // the old label's masks.
    send([layout, marks = marks(layout)](NotchLightState& state, double) {
        state.layout = layout;
        state.marks = marks;
    });
}

void NotchLight::prepare(const QList<NotchLayout>& layouts)
{
    for (const NotchLayout& layout : layouts)
        (void)marks(layout);
}

QCoro::Task<> NotchLight::clear()
{
    // Forgotten before the wait, or a new measure during it would show the layout again.
    m_layout.reset();
    send([](NotchLightState& state, double) { state.layout.reset(); });
    for (int check = 0; check < 12; ++check) {
        if (m_painter.blank())
            co_return;
        try {
            co_await m_waits.sleep(std::chrono::milliseconds(10), {});
        } catch (const std::exception&) {
            // A sleep that failed still counts as one wait.
        }
    }
}

void NotchLight::paint(const QColor& tint, const QColor& ring)
{
    // Pure red at half opacity becomes { 0.5, 0, 0, 0.5 }.
    const auto premultiplied = [](const QColor& c) {
        const QColor rgb = c.toRgb();
        const float a = rgb.alphaF();
        return std::array<float, 4> { rgb.redF() * a, rgb.greenF() * a, rgb.blueF() * a, a };
    };
    send([tint = premultiplied(tint), ring = premultiplied(ring)](NotchLightState& state, double) {
        state.tint = tint;
        state.ring = ring;
    });
}

void NotchLight::animate(std::optional<NotchCurve> curve, const std::function<void(NotchPose&)>& change)
{
    // Runs at once on the main thread's copy, so successive edits add up there. The whole vector
    // is then sent as the target, and lanes left alone keep theirs.
    change(m_pose);
    send([curve, vector = m_pose.vector()](
             NotchLightState& state, double next) { state.pose.set(vector, curve, next); });
}

void NotchLight::appear(NotchCurve curve)
{
    // Opacity is 0 after a reset. A second call without a reset does nothing, since set() ignores
    // a value that is already the target.
    send([curve](NotchLightState& state, double next) { state.opacity.set({ 1, 1 }, curve, next); });
}

namespace {

std::array<double, 4> firstThree(const QList<double>& values)
{
    return { values.value(0), values.value(1), values.value(2), 0 };
}

} // namespace

void NotchLight::hear(const QList<double>& levels)
{
    send([levels = firstThree(levels)](
             NotchLightState& state, double next) { state.levels.set(levels, NotchCurve::easeOut(0.06), next); });
}

void NotchLight::ring(const QList<double>& groups, bool listening)
{
    send([groups = firstThree(groups), listening](NotchLightState& state, double next) {
        state.groups.set(groups, NotchCurve::easeOut(listening ? 0.06 : 0.22), next);
    });
}

void NotchLight::listen(bool listening)
{
    const double time = platform::MediaClock::shared().now();
    send([listening, time](NotchLightState& state, double) { state.dial.listen(listening, time); });
}

void NotchLight::cross(bool hovered, bool pressed, bool animated)
{
    m_crossLook = CrossLook { hovered, pressed, animated };
    const double g = hovered ? 0.95 : 0.6;
    const double d = pressed ? 0.26 : hovered ? 0.18 : 0.1;
    send([g, d, animated](NotchLightState& state, double next) {
        // The glyph's target belongs to the painter, so the duration is chosen here, before
        // glyph.set() replaces it. Pressing a hovered cross leaves the glyph at 0.95, so the disc
        // goes from 0.18 to 0.26 in 0.08 s; a change of hover takes 0.12 s.
        std::optional<NotchCurve> curve;
        if (animated)
            curve = NotchCurve::easeOut(state.glyph.target() == NotchMotion<2>::Vector { g, g } ? 0.08 : 0.12);
        state.glyph.set({ g, g }, curve, next);
        state.disc.set({ d, d }, curve, next);
    });
}

void NotchLight::measure(const QQuickWindow* shownIn)
{
    const QSizeF size(width(), height());
    const double scale = shownIn ? shownIn->effectiveDevicePixelRatio() : 2.0;
    if (size == m_size && scale == m_scale)
        return;
    m_size = size;
    m_scale = scale;
    send([size, scale](NotchLightState& state, double) {
        state.size = size;
        state.scale = scale;
    });
    // The marks sent earlier fit the old measure. show() builds its key from the members set
    // above, so they must be stored first.
    if (m_layout)
        show(*m_layout);
}

void NotchLight::itemChange(ItemChange change, const ItemChangeData& value)
{
    QQuickItem::itemChange(change, value);
    if (change == ItemSceneChange && value.window && !m_linked) {
        // The painter gets its clock once, from the first window; later scene changes bring only a
        // new measure.
        m_linked = true;
        m_painter.link(m_makeClock(*value.window));
        measure(value.window);
    } else if (change == ItemSceneChange) {
        measure(value.window);
    } else if (change == ItemDevicePixelRatioHasChanged) {
        measure(window());
    }
}

void NotchLight::geometryChange(const QRectF& now, const QRectF& before)
{
    QQuickItem::geometryChange(now, before);
    if (now.size() != before.size())
        measure(window());
}

QSGNode* NotchLight::updatePaintNode(QSGNode* node, UpdatePaintNodeData*)
{
    // Qt holds the main thread while this runs for the render thread, so m_newest cannot change
    // meanwhile.
    const auto image = m_newest.image;
    if (!image || !window()) {
        delete node;
        return nullptr;
    }
    auto* picture = static_cast<QSGImageNode*>(node);
    if (!picture)
        picture = window()->createImageNode();
    picture->setTexture(window()->createTextureFromImage(*image));
    // The node frees the texture when another replaces it or the node itself is deleted.
    picture->setOwnsTexture(true);
    const double dpr = image->devicePixelRatio();
    // Pixels back to points: 800 pixels at a ratio of 2 fill 400 points.
    picture->setRect(QRectF(0, 0, image->width() / dpr, image->height() / dpr));
    return picture;
}

} // namespace veltrin
