/*
 * Fills the mark's ellipses at a given place and size, leaving the painter's state as it was.
 */
#include "ui/BrandMark.hpp"

#include <QPainter>

namespace veltrin::BrandMark {

void paint(QPainter& painter, QPointF centre, double half)
{
    painter.save();
    painter.translate(centre);
    painter.scale(half / 92.0, half / 92.0);
    for (const Stroke& stroke : strokes) {
        painter.save();
        // Offsets are from the mark's centre, so the stroke at (165, 63) moves by (37, -65) before
        // it turns.
        painter.translate(stroke.x - 128, stroke.y - 128);
        painter.rotate(strokeAngle);
        painter.drawEllipse(QPointF(0, 0), stroke.width / 2, stroke.height / 2);
        painter.restore();
    }
    painter.restore();
}

} // namespace veltrin::BrandMark
