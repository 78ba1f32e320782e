/*
 * Lays the arrow's centre lines on a 24-unit grid and turns their stroke into one fillable
 * outline.
 */
#include "personal/reveal/Arrow.hpp"

#include <QPainterPathStroker>

namespace veltrin {

QPainterPath Arrow::path(const QRectF& rect)
{
    // The unit comes from the width alone: at width 48 the tip (19, 12) lands 38 right of and 24
    // below the top left corner.
    const double u = rect.width() / 24;
    const auto at = [&](double x, double y) { return rect.topLeft() + QPointF(x * u, y * u); };
    QPainterPath lines;
    lines.moveTo(at(4.5, 12));
    lines.lineTo(at(19, 12));
    lines.moveTo(at(13.5, 6.5));
    lines.lineTo(at(19, 12));
    lines.lineTo(at(13.5, 17.5));
    QPainterPathStroker stroker;
    stroker.setWidth(1.9 * u);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    // Merges the overlapping strokes of shaft and head into one outline.
    return stroker.createStroke(lines).simplified();
}

} // namespace veltrin
