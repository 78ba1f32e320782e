/*
 * Paints the marks one at a time in white on a scratch picture and keeps only the alpha of each as
 * a coverage mask. A mark's place in layout.marks() decides which byte of the pixel it fills, so
 * that order and the byte order of the image must stay the same.
 */
#include "overlay/light/NotchMarks.hpp"

#include "overlay/light/NotchMeasure.hpp"
#include "platform/ui/Symbols.hpp"

#include <QFontMetricsF>
#include <QImage>
#include <QPainter>

#include <cmath>

namespace veltrin {

namespace {

// `painter` maps canvas points to pixels: scale, then the canvas offset.
void paint(QPainter& painter, const NotchLayout& layout, const NotchLayout::Mark& mark)
{
    painter.setPen(Qt::white);
    switch (mark.kind) {
    case NotchLayout::Mark::Kind::glyph: {
        // The icon font has no bold face; emboldened under a scaling transform
        // it takes some ten times longer, so it is set at its pixel size.
        const QTransform toPixels = painter.transform();
        // Translation leaves m11 alone, so it is the plain scale. With a notch 32 high the glyph
        // size is 8, which at scale 2 gives a 16 pixel font. The transform is then reset so that
        // the scale is not applied twice, and the frame is mapped by hand.
        const double scale = toPixels.m11();
        QFont font = platform::Symbols::font(layout.glyphSize() * scale);
        font.setBold(true);
        painter.resetTransform();
        painter.setFont(font);
        painter.drawText(
            toPixels.mapRect(mark.frame), Qt::AlignCenter, platform::Symbols::glyph(QStringLiteral("xmark")));
        painter.setTransform(toPixels);
        break;
    }
    case NotchLayout::Mark::Kind::disc:
        // An outline would widen the disc beyond its frame.
        painter.setPen(Qt::NoPen);
        painter.setBrush(Qt::white);
        painter.drawEllipse(mark.frame);
        break;
    case NotchLayout::Mark::Kind::label: {
        const QFont& font = NotchMeasure::labelFont();
        painter.setFont(font);
        const QString line = QFontMetricsF(font).elidedText(layout.text, Qt::ElideRight, mark.frame.width());
        painter.drawText(mark.frame, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
        break;
    }
    }
}

} // namespace

std::shared_ptr<const NotchMarks::Image> NotchMarks::draw(const NotchLayout& layout, QSizeF size, double scale)
{
    const double pixelsWide = std::ceil(size.width() * scale);
    const double pixelsHigh = std::ceil(size.height() * scale);
    // Written as a negation so that NaN is refused too. A default QSizeF is -1 by -1 and ends here
    // as well.
    if (!(pixelsWide >= 1) || !(pixelsHigh >= 1))
        return nullptr;
    auto image = std::make_shared<Image>();
    image->width = int(pixelsWide);
    image->height = int(pixelsHigh);
    // The zeros matter: a skipped mark leaves its byte as it is, and byte 3 is not written below.
    image->bytes.assign(std::size_t(image->width) * std::size_t(image->height) * 4, 0);

    // Centres the canvas: a view of 600 points and a canvas of 560 give an offset of 20.
    const double ox = (size.width() - layout.canvas().width()) / 2;
    const auto marks = layout.marks();
    QImage picture(image->width, image->height, QImage::Format_ARGB32_Premultiplied);
    for (std::size_t i = 0; i < marks.size(); ++i) {
        if (marks[i].frame.isEmpty())
            continue;
        // Otherwise the previous mark's alpha would end up in this mark's byte too.
        picture.fill(Qt::transparent);
        {
            // The inner block ends the painter before the pixels are read.
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setRenderHint(QPainter::TextAntialiasing);
            painter.scale(scale, scale);
            painter.translate(ox, 0);
            paint(painter, layout, marks[i]);
        }
        for (int y = 0; y < image->height; ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
            std::uint8_t* out = image->bytes.data() + std::size_t(y) * std::size_t(image->width) * 4;
            // In an image 100 pixels wide, the disc (i = 1) at x = 3, y = 2 goes to byte 2 × 400 +
            // 3 × 4 + 1 = 813.
            for (int x = 0; x < image->width; ++x)
                out[std::size_t(x) * 4 + i] = std::uint8_t(qAlpha(row[x]));
        }
    }
    return image;
}

size_t qHash(const NotchMarks::Key& key, size_t seed)
{
    return qHashMulti(
        seed, key.notch.width(), key.notch.height(), key.text, key.size.width(), key.size.height(), key.scale);
}

} // namespace veltrin
