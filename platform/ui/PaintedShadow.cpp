/*
 * Paints a blurred rounded rectangle as a shadow. The shape is drawn sharp into an offscreen
 * image, blurred there and then drawn over the item.
 */
#include "platform/ui/PaintedShadow.hpp"

#include "platform/layers/ImageBlur.hpp"
#include "platform/ui/ItemCanvas.hpp"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include <cmath>

namespace veltrin::platform {

PaintedShadow::PaintedShadow(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &PaintedShadow::changed, this, [this] { update(); });
}

void PaintedShadow::paint(QPainter* painter)
{
    const double scale = platform::pixelRatio(*this);
    QImage image = platform::clearCanvas(*this, scale);
    if (image.isNull())
        return;
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        // The margin leaves room for the blur inside the item. With width 100, margin 10 and a
        // vertical offset of 4, the shape is 80 wide and starts at (10, 14).
        const QRectF shape = QRectF(0, 0, width(), height())
                                 .adjusted(m_margin, m_margin, -m_margin, -m_margin)
                                 .translated(m_offsetX, m_offsetY);
        QPainterPath path;
        path.addRoundedRect(shape, m_radius, m_radius);
        p.fillPath(path, m_color);
    }
    // Blurring works on pixels, outside the painter's scaling, so the radius is scaled here.
    blurImage(image, m_blur * scale);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

} // namespace veltrin::platform
