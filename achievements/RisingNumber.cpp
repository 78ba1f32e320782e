/*
 * Shows a number as a bitmap on a layer and lets a changed one rise into place. show() stores the
 * value, draws it and then may add the animation, while changes of size, window, pixel ratio or
 * appearance go through redraw(), which draws the stored value again without animating. Before a
 * first value there is nothing to redraw.
 */
#include "achievements/RisingNumber.hpp"

#include "platform/layers/MediaClock.hpp"
#include "platform/ui/NamedColors.hpp"
#include "ui/LayerChanges.hpp"

#include <QQuickWindow>

#include <cmath>

namespace veltrin {

RisingNumber::RisingNumber(QQuickItem* parent)
    : RisingNumber(nullptr, parent)
{
}

RisingNumber::RisingNumber(platform::Appearance& appearance, QQuickItem* parent)
    : RisingNumber(&appearance, parent)
{
}

RisingNumber::RisingNumber(platform::Appearance* appearance, QQuickItem* parent)
    : LayerView(parent)
    , m_root(platform::Layer::make())
    , m_number(platform::Layer::make())
    , m_appearance(*this, appearance, [this] { redraw(); })
{
    m_root->addSublayer(m_number);
    setRoot(m_root);
}

RisingNumber::~RisingNumber() = default;

void RisingNumber::setValue(int value)
{
    // Compared before show() overwrites m_value. A first value of 0 counts as a change and emits,
    // although value() already answered 0.
    const bool changed = m_value != value;
    show(value, !m_reduceMotion);
    if (changed)
        emit valueChanged();
}

void RisingNumber::classBegin()
{
    LayerView::classBegin();
    m_appearance.begin();
}

double RisingNumber::scale() const
{
    // Without a window there is no pixel ratio to ask for, so 2 stands in; itemChange() redraws
    // once the item enters a window.
    return window() ? window()->effectiveDevicePixelRatio() : 2.0;
}

std::optional<Lettering::Drawn> RisingNumber::drawing(int value) const
{
    return Lettering::line(QString::number(value), Lettering::Face::count(),
        platform::namedColor(platform::NamedColor::secondaryLabel, m_appearance.isDark()), scale(),
        m_appearance.isDark());
}

void RisingNumber::draw(const Lettering::Drawn& drawn)
{
    changeLayers([&] {
        m_number->setContents(drawn.image);
        // The top is rounded to a whole point: a 16-point bitmap in a 21-point item gets 2.5,
        // which becomes 3.
        m_number->setFrame(
            { 0, std::round((height() - drawn.size.height()) / 2), drawn.size.width(), drawn.size.height() });
        m_number->setContentsScale(scale());
    });
    setImplicitSize(drawn.size.width(), drawn.size.height());
}

void RisingNumber::show(int value, bool animated)
{
    const bool rise = animated && window() && m_value && *m_value != value;
    // Stored before draw(), whose setImplicitSize() may resize the item and reach
    // geometryChange(): the redraw there must find the new value.
    m_value = value;
    const std::optional<Lettering::Drawn> drawn = drawing(value);
    if (!drawn)
        return;
    draw(*drawn);
    if (!rise)
        return;
    auto y = std::make_shared<platform::BasicAnimation>();
    y->keyPath = QStringLiteral("position.y");
    // Read after draw(), so both ends refer to the new frame: with a resting y of 11 and a
    // 16-point bitmap the digits start at 27.
    y->from = m_number->position().y() + drawn->size.height();
    y->to = m_number->position().y();
    y->duration = riseDuration;
    auto opacity = std::make_shared<platform::BasicAnimation>();
    opacity->keyPath = QStringLiteral("opacity");
    opacity->from = 0.0;
    opacity->to = m_number->opacity();
    opacity->duration = riseDuration;
    platform::AnimationGroup group;
    group.animations = { y, opacity };
    group.duration = riseDuration;
    group.timing = platform::TimingFunction(0.2, 0.8, 0.2, 1);
    m_number->addAnimation(group, QStringLiteral("rise"));
}

void RisingNumber::redraw()
{
    if (!m_value)
        return;
    if (const std::optional<Lettering::Drawn> drawn = drawing(*m_value))
        draw(*drawn);
}

void RisingNumber::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    LayerView::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        redraw();
}

void RisingNumber::itemChange(ItemChange change, const ItemChangeData& data)
{
    LayerView::itemChange(change, data);
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        redraw();
}

} // namespace veltrin
