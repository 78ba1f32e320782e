/*
 * Draws a blurred rounded rectangle at a reduced resolution. resolution() picks the pixels per
 * point from the blur and the screen, and both fitTexture() and paint() use it, so the texture and
 * the image drawn into it agree in size.
 */
#include "insights/CardShadow.hpp"

#include "platform/layers/ImageBlur.hpp"
#include "platform/ui/ItemCanvas.hpp"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>

namespace veltrin {

CardShadow::CardShadow(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // The properties are written straight to their members, so this signal is the one place where
    // a new value, above all a new blur, reaches the texture size.
    connect(this, &CardShadow::changed, this, [this] {
        fitTexture();
        update();
    });
    fitTexture();
}

void CardShadow::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    fitTexture();
}

void CardShadow::itemChange(ItemChange change, const ItemChangeData& data)
{
    QQuickPaintedItem::itemChange(change, data);
    // The pixel ratio depends on the window and its screen, so it has to be read again when either
    // changes.
    if (change == ItemSceneChange || change == ItemDevicePixelRatioHasChanged)
        fitTexture();
}

void CardShadow::fitTexture()
{
    const double pixels = resolution(m_blur, platform::pixelRatio(*this));
    setTextureSize(QSize(int(std::ceil(width() * pixels)), int(std::ceil(height() * pixels))));
}

double CardShadow::resolution(double blur, double scale)
{
    // On a screen of scale 2, a blur of 12 gives 0.5 pixels a point, 4 gives 1.5, and 2 would give
    // 3 but is capped at 2. The inner max keeps the upper bound from falling below the lower one,
    // which std::clamp does not allow.
    return std::clamp(blur > 0 ? 6 / blur : scale, 0.5, std::max(scale, 0.5));
}

void CardShadow::paint(QPainter* painter)
{
    const double pixels = resolution(m_blur, platform::pixelRatio(*this));
    QImage image = platform::clearCanvas(*this, pixels);
    if (image.isNull())
        return;
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        // From here the path is given in points, like the properties.
        p.scale(pixels, pixels);
        QPainterPath path;
        path.addRoundedRect(
            QRectF(0, 0, width(), height()).adjusted(m_margin, m_margin, -m_margin, -m_margin).translated(0, m_offsetY),
            m_radius, m_radius);
        p.fillPath(path, m_color);
    }
    // The blur is converted from points to image pixels: 12 points at 0.5 is 6 pixels.
    platform::blurImage(image, m_blur * pixels);
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(QRectF(0, 0, width(), height()), image);
}

} // namespace veltrin
