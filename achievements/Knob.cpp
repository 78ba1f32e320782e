/*
 * Keeps a highlight plate at the place of the current index. A new index, a changed appearance and
 * the end of QML construction all lead to layOut(), which sets the final colour and frame first
 * and then, if the plate really moved, adds a spring from where it was last seen.
 */
#include "achievements/Knob.hpp"

#include "platform/layers/MediaClock.hpp"
#include "ui/LayerChanges.hpp"

namespace veltrin {

Knob::Knob(QQuickItem* parent)
    : Knob(nullptr, parent)
{
}

Knob::Knob(platform::Appearance& appearance, QQuickItem* parent)
    : Knob(&appearance, parent)
{
}

Knob::Knob(platform::Appearance* appearance, QQuickItem* parent)
    : LayerView(parent)
    , m_root(platform::Layer::make())
    , m_knob(platform::Layer::make())
    , m_appearance(*this, appearance, [this] { layOut(); })
{
    changeLayers([&] {
        m_knob->setCornerRadius(10);
        m_knob->setShadowColor(Qt::black);
        m_knob->setShadowOpacity(0.1);
        m_knob->setShadowRadius(1.5);
        // Our layers are y-down: a positive offset falls below.
        m_knob->setShadowOffset({ 0, 1 });
        m_root->addSublayer(m_knob);
    });
    setRoot(m_root);
    // Wide enough for both places of the plate, 2 × 28 = 56 points.
    setImplicitSize(2 * width, height);
}

Knob::~Knob() = default;

void Knob::setIndex(int index)
{
    if (m_index == index)
        return;
    m_index = index;
    layOut();
    emit indexChanged();
}

void Knob::classBegin()
{
    LayerView::classBegin();
    m_appearance.begin();
}

void Knob::componentComplete()
{
    LayerView::componentComplete();
    layOut();
}

void Knob::layOut()
{
    const double now = platform::MediaClock::shared().now();
    // Read before the frame changes: in the middle of a slide this is the animated place, so the
    // next slide continues from there without a jump.
    const QPointF old = m_knob->presentationValue(u"position", now).toPointF();
    // Empty bounds mean that no layout has happened yet.
    const bool unplaced = m_knob->bounds().isEmpty();
    changeLayers([&] {
        const double grey = m_appearance.isDark() ? 0.18 : 0.96;
        m_knob->setBackgroundColor(QColor::fromRgbF(float(grey), float(grey), float(grey), 1));
        m_knob->setFrame({ m_index * width, 0, width, height });
    });
    const QPointF position = m_knob->position();
    if (unplaced || m_reduceMotion || old == position)
        return;
    platform::SpringAnimation slide;
    slide.keyPath = QStringLiteral("position");
    slide.from = old;
    slide.to = position;
    slide.spring.stiffness = stiffness;
    slide.spring.damping = damping;
    // Derived from the stiffness and damping, so it has to follow them.
    slide.duration = slide.settlingDuration();
    m_knob->addAnimation(slide, QStringLiteral("slide"));
}

} // namespace veltrin
