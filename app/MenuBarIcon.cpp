#include "app/MenuBarIcon.hpp"

#include "ui/BrandMark.hpp"

#include <QPainter>
#include <QPixmap>

#include <array>

namespace veltrin {

QImage MenuBarIcon::render(int pixels, const QColor& colour)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    // The mark's centre (128, 128) goes to the centre of the square; 92 units
    // make half of it (9 points of 18).
    const double half = pixels / 2.0;
    BrandMark::paint(painter, QPointF(half, half), half);
    return image;
}

QColor MenuBarIcon::colour(bool darkPanel)
{
    return darkPanel ? QColor(0xF5, 0xF5, 0xF7) : QColor(0x1D, 0x1D, 0x1F);
}

QIcon MenuBarIcon::image(bool darkPanel)
{
    // Images, not pixmaps, are kept: a pixmap must not outlive the application object.
    const auto draw = [](bool dark) {
        return std::array { render(points, colour(dark)), render(2 * points, colour(dark)) };
    };
    static const std::array<QImage, 2> onLight = draw(false);
    static const std::array<QImage, 2> onDark = draw(true);
    const std::array<QImage, 2>& drawn = darkPanel ? onDark : onLight;
    QIcon icon;
    for (int scale = 1; scale <= 2; ++scale) {
        QPixmap pixmap = QPixmap::fromImage(drawn[scale - 1]);
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    icon.setIsMask(true);
    return icon;
}

} // namespace veltrin
