/*
 * Draws the icon twice over from the same constants and strokes: as pixels through QPainter and as
 * SVG text. A change to the layout in one has to be made in the other too, or the scalable icon
 * and the bitmaps will differ. The QIcon is assembled from separately rendered bitmaps, so each
 * size is drawn sharply and not scaled.
 */
#include "ui/AppIcon.hpp"

#include "platform/desktop/DesktopRegistration.hpp"
#include "ui/BrandMark.hpp"

#include <QPainter>
#include <QPixmap>

namespace veltrin {

namespace {

constexpr double square = 256; // units of the mark's design square
constexpr double corner = 56; // radius of the square's corners, in units

} // namespace

QImage AppIcon::render(int pixels)
{
    QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // From here on coordinates are design units: at 64 pixels the scale is 0.25 and the corner
    // radius comes out as 14 pixels.
    painter.scale(pixels / square, pixels / square);
    painter.setBrush(brand);
    painter.drawRoundedRect(QRectF(0, 0, square, square), corner, corner);
    painter.setBrush(mark);
    // A half size of 92 makes the mark's own scale 1, so its strokes land at the same coordinates
    // that svg() writes.
    BrandMark::paint(painter, QPointF(128, 128), 92);
    return image;
}

QByteArray AppIcon::svg()
{
    QString document = QStringLiteral("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
                                      "viewBox=\"0 0 256 256\">\n")
        + QStringLiteral("<rect width=\"256\" height=\"256\" rx=\"%1\" ry=\"%1\" fill=\"%2\"/>\n")
              .arg(corner)
              .arg(brand.name());
    for (const BrandMark::Stroke& stroke : BrandMark::strokes) {
        // SVG takes radii, hence the halves: a width of 73.688 becomes rx 36.844. The rotation
        // names the ellipse's centre, since it would otherwise turn about the document's origin.
        document += QStringLiteral("<ellipse cx=\"%1\" cy=\"%2\" rx=\"%3\" ry=\"%4\" fill=\"%5\" "
                                   "transform=\"rotate(%6 %1 %2)\"/>\n")
                        .arg(stroke.x)
                        .arg(stroke.y)
                        .arg(stroke.width / 2)
                        .arg(stroke.height / 2)
                        .arg(mark.name())
                        .arg(BrandMark::strokeAngle);
    }
    return (document + QStringLiteral("</svg>\n")).toUtf8();
}

QIcon AppIcon::icon()
{
    QIcon icon;
    for (const int size : platform::DesktopRegistration::pngSizes)
        icon.addPixmap(QPixmap::fromImage(render(size)));
    return icon;
}

} // namespace veltrin
