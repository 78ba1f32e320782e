/*
 * Supplies the pixel ratio and the blank image that painted items compose on.
 */
#include "platform/ui/ItemCanvas.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <cmath>

namespace veltrin::platform {

double pixelRatio(const QQuickItem& item)
{
    return item.window() ? item.window()->effectiveDevicePixelRatio() : 1.0;
}

QImage clearCanvas(const QQuickItem& item, double scale)
{
    // Rounded up so a fractional edge is covered: 10.5 at 1.5 gives 16 pixels.
    QImage image(int(std::ceil(item.width() * scale)), int(std::ceil(item.height() * scale)),
        QImage::Format_ARGB32_Premultiplied);
    // A new QImage's pixels are uninitialized.
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

} // namespace veltrin::platform
