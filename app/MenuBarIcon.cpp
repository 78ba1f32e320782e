#include "app/MenuBarIcon.hpp"

#include "ui/BrandMark.hpp"

#include <QPainter>
#include <QPixmap>

#include <cmath>

namespace veltrin {

namespace {

// Relative luminance, as contrast ratios measure it.
double luminance(const QColor& colour)
{
    const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}

} // namespace

QImage MenuBarIcon::render(int pixels, const QColor& fill, std::optional<QColor> edge)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The mark's centre (128, 128) goes to the centre of the square; 92 units
    // make half of it (9 points of 18).
    const double half = pixels / 2.0;
    if (edge) {
        // A pen two points wide, in the mark's units, of which the half
        // outside the strokes shows: one point all round.
        constexpr double unitsPerPoint = 2.0 * 92.0 / MenuBarIcon::points;
        painter.setPen(QPen(*edge, 2.0 * unitsPerPoint));
        painter.setBrush(*edge);
        BrandMark::paint(painter, QPointF(half, half), half);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    BrandMark::paint(painter, QPointF(half, half), half);
    return image;
}

QColor MenuBarIcon::colour(bool darkPanel)
{
    return darkPanel ? QColor(0xF5, 0xF5, 0xF7) : QColor(0x1D, 0x1D, 0x1F);
}

QColor MenuBarIcon::edge(const QColor& fill)
{
    const double own = luminance(fill);
    const double light = luminance(colour(true));
    const double dark = luminance(colour(false));
    return (light + 0.05) / (own + 0.05) > (own + 0.05) / (dark + 0.05) ? colour(true) : colour(false);
}

QIcon MenuBarIcon::image(bool darkPanel, std::optional<QColor> foreground)
{
    const QColor fill = foreground.value_or(colour(darkPanel));
    QIcon icon;
    for (int scale = 1; scale <= 2; ++scale) {
        QPixmap pixmap = QPixmap::fromImage(render(scale * points, fill, edge(fill)));
        pixmap.setDevicePixelRatio(scale);
        icon.addPixmap(pixmap);
    }
    icon.setIsMask(true);
    return icon;
}

} // namespace veltrin
