/*
 * Draws one progress capsule from two layers, a track and a bar above it, and animates the bar's
 * width. The setters only store into m_input and request a polish; updatePolish() then passes the
 * whole set to show(), which compares it with what was last shown. show() writes the final width
 * to the bar first and lays an animation over it. m_fill holds the fraction behind that width, and
 * layout() sizes the bar from it again after a resize.
 */
#include "onboarding/FillCapsule.hpp"

#include "platform/layers/Animation.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/MediaClock.hpp"
#include "platform/ui/NamedColors.hpp"
#include "ui/LayerChanges.hpp"

namespace veltrin {

using platform::Layer;

FillCapsule::FillCapsule(QQuickItem* parent)
    : FillCapsule(nullptr, parent)
{
}

FillCapsule::FillCapsule(platform::Appearance& appearance, QQuickItem* parent)
    : FillCapsule(&appearance, parent)
{
}

FillCapsule::FillCapsule(platform::Appearance* appearance, QQuickItem* parent)
    : LayerView(parent)
    , m_root(Layer::make())
    , m_track(Layer::make())
    , m_bar(Layer::make())
    , m_appearance(*this, appearance, [this] { paintColours(); })
{
    changeLayers([&] {
        m_root->addSublayer(m_track);
        m_root->addSublayer(m_bar);
        m_track->setCornerRadius(2);
        m_bar->setCornerRadius(2);
        // Anchored at the middle of its left edge, the bar grows to the right when only its width
        // changes, and layout() can leave its x at 0.
        m_bar->setAnchorPoint(QPointF(0, 0.5));
    });
    setRoot(m_root);
    paintColours();
    layout();
}

FillCapsule::~FillCapsule() = default;

void FillCapsule::show(double f, double d, bool s, const QColor& c)
{
    // m_accent is empty until the first show(), so the first colour is painted whatever it is.
    if (!m_accent || *m_accent != c) {
        m_accent = c;
        paintColours();
    }
    // A change of duration or steadiness alone leaves a running fill as it is.
    if (f == m_fill)
        return;
    const double now = platform::MediaClock::shared().now();
    // Must be read before the new width is set. At width 200, a linear fill from 0.2 to 0.6
    // interrupted halfway gives 80 here, not the stored 120.
    const double from = m_bar->presentationValue(u"bounds", now).toRectF().width();
    m_fill = f;
    const double to = f * width();
    changeLayers([&] {
        QRectF bounds = m_bar->bounds();
        bounds.setWidth(to);
        m_bar->setBounds(bounds);
    });
    if (d > 0) {
        platform::BasicAnimation grow;
        grow.keyPath = QStringLiteral("bounds.size.width");
        grow.from = from;
        grow.to = to;
        grow.duration = d;
        grow.timing = s ? platform::TimingFunction::linear() : platform::TimingFunction::easeInEaseOut();
        grow.beginTime = now;
        m_bar->addAnimation(grow, QStringLiteral("fill"));
    }
}

void FillCapsule::setFill(double fill)
{
    m_input.fill = fill;
    changeInput();
}

void FillCapsule::setDuration(double duration)
{
    m_input.duration = duration;
    changeInput();
}

void FillCapsule::setSteady(bool steady)
{
    m_input.steady = steady;
    changeInput();
}

void FillCapsule::setAccent(const QColor& accent)
{
    m_input.accent = accent;
    changeInput();
}

void FillCapsule::classBegin()
{
    LayerView::classBegin();
    m_appearance.begin();
}

void FillCapsule::changeInput()
{
    polish();
    Q_EMIT inputsChanged();
}

void FillCapsule::updatePolish()
{
    show(m_input.fill, m_input.duration, m_input.steady, m_input.accent);
}

void FillCapsule::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    LayerView::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size())
        layout();
}

void FillCapsule::layout()
{
    const QRectF bounds(0, 0, width(), height());
    // Without this test a call that changes nothing would still cancel a running fill below.
    if (m_track->frame() == bounds && m_root->bounds() == bounds)
        return;
    changeLayers([&] {
        m_root->setFrame(bounds);
        m_track->setFrame(bounds);
        // The animation holds widths in points of the old size, so it can't outlive a resize. At
        // fill 0.5, going from 200 to 300 wide sets the bar to 150.
        m_bar->removeAnimation(QStringLiteral("fill"));
        m_bar->setBounds(QRectF(0, 0, bounds.width() * m_fill, bounds.height()));
        m_bar->setPosition(QPointF(0, bounds.center().y()));
    });
}

void FillCapsule::paintColours()
{
    QColor track = platform::namedColor(platform::NamedColor::label, m_appearance.isDark()).toRgb();
    track.setAlphaF(track.alphaF() * 0.16f);
    changeLayers([&] {
        m_track->setBackgroundColor(track);
        m_bar->setBackgroundColor(m_accent ? *m_accent : QColor(Qt::transparent));
    });
}

} // namespace veltrin
