/*
 * Fills a check mark whose outline is computed from the item's size at each paint, so no cached
 * shape can go stale.
 */
#include "onboarding/languages/Tick.hpp"

#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>

namespace veltrin {

Tick::Tick(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    connect(this, &Tick::colorChanged, this, [this] { update(); });
}

QPainterPath Tick::path(const QSizeF& size)
{
    QPainterPath line(QPointF(5, 12.5));
    line.lineTo(9.5, 17);
    line.lineTo(19, 7.5);
    QPainterPathStroker stroker;
    stroker.setWidth(2.6);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    // The stroke is made before scaling, so its width scales too: in a 12 by 12 box 2.6 becomes
    // 1.3.
    return QTransform::fromScale(size.width() / 24, size.height() / 24).map(stroker.createStroke(line).simplified());
}

void Tick::paint(QPainter* painter)
{
    painter->setRenderHint(QPainter::Antialiasing);
    painter->fillPath(path(size()), m_color);
}

} // namespace veltrin
