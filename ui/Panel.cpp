/*
 * Styles two stacked layers of equal frame and fades the upper one in or out. The constructor sets
 * what never depends on the palette, place() the rest, and light() changes the wash's opacity,
 * which also serves as the record of whether the panel is lit.
 */
#include "ui/Panel.hpp"

#include "platform/layers/MediaClock.hpp"

#include <QPainterPath>

namespace veltrin {

namespace {
constexpr double cornerRadius = 12;

QColor withAlpha(QColor c, double alpha)
{
    c.setAlphaF(float(alpha));
    return c;
}
} // namespace

Panel::Panel()
    : m_base(platform::Layer::make())
    , m_wash(platform::Layer::make())
{
    for (const auto& layer : { m_base, m_wash }) {
        layer->setCornerRadius(cornerRadius);
        layer->setBorderWidth(1);
    }
    m_base->setShadowColor(Qt::black);
    m_base->setShadowOpacity(0.1);
    m_base->setShadowRadius(6);
    m_base->setShadowOffset({ 0, 3 });
    m_wash->setOpacity(0);
}

void Panel::place(const QRectF& rect, const Palette& palette)
{
    m_base->setFrame(rect);
    m_wash->setFrame(rect);
    QPainterPath shadow;
    shadow.addRoundedRect(QRectF(0, 0, rect.width(), rect.height()), cornerRadius, cornerRadius);
    // The path starts at (0, 0) because it is in the layer's own coordinates, unlike the frame.
    m_base->setShadowPath(shadow);
    m_base->setBackgroundColor(palette.panel);
    m_base->setBorderColor(palette.edge);
    m_wash->setBackgroundColor(withAlpha(palette.accent, 0.05));
    m_wash->setBorderColor(withAlpha(palette.accent, 0.14));
}

void Panel::light(bool on, bool animated)
{
    // The model opacity already holds the target during a fade, so asking again for the same state
    // lets a running fade go on.
    if ((m_wash->opacity() > 0) == on)
        return;
    const double target = on ? 1.0 : 0.0;
    if (!animated) {
        m_wash->setOpacity(target);
        return;
    }
    const double now = platform::MediaClock::shared().now();
    // Read before the model changes below, so a reversal halfway starts from the opacity on
    // screen.
    const double start = m_wash->presentationValue(u"opacity", now).toDouble();
    m_wash->setOpacity(target);
    platform::BasicAnimation animation;
    animation.keyPath = QStringLiteral("opacity");
    animation.from = start;
    animation.to = target;
    animation.duration = 0.3;
    animation.beginTime = now;
    animation.fillMode = platform::FillMode::backwards;
    animation.timing = platform::TimingFunction::easeInEaseOut();
    m_wash->addAnimation(animation, QStringLiteral("opacity"));
}

} // namespace veltrin
