/*
 * Composes the picture offscreen at the window's pixel ratio, then draws it over the item. The
 * order is image, mask, blur, so the mask's edge is blurred too.
 */
#include "platform/ui/BlurredImage.hpp"

#include "platform/layers/ImageBlur.hpp"
#include "platform/ui/ItemCanvas.hpp"

#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace veltrin::platform {

BlurredImage::BlurredImage(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    connect(this, &BlurredImage::changed, this, [this] { update(); });
}

QImage BlurredImage::composed(double scale) const
{
    QImage out(int(std::ceil(width() * scale)), int(std::ceil(height() * scale)), QImage::Format_ARGB32_Premultiplied);
    if (out.isNull())
        return out;
    out.fill(Qt::transparent);
    if (m_image.isNull())
        return out;
    {
        // The inner scope ends the painter before blurImage works on the same pixels.
        QPainter p(&out);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(out.rect(), m_image);
        if (!m_mask.isNull()) {
            // Keeps what is already drawn in proportion to the mask's alpha.
            p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
            p.drawImage(out.rect(), m_mask);
        }
    }
    // Points become pixels: a blur of 4 at scale 2 is 8.
    blurImage(out, m_blur * scale);
    return out;
}

void BlurredImage::paint(QPainter* painter)
{
    const double scale = pixelRatio(*this);
    painter->drawImage(QRectF(0, 0, width(), height()), composed(scale));
}

} // namespace veltrin::platform
