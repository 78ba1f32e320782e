/*
 * Draws an emoji as an outlined sticker, derives two blurred black images and converts pixel sizes
 * to points. draw() renders the bare glyph first and makes the rest from it: the sticker by
 * stamping the glyph in a ring, the shade from the sticker and the silhouette from the glyph, both
 * through shadow(). The sticker has 2 pixels per reference point and the blurred images 1, which
 * the size methods account for.
 */
#include "achievements/StickerArt.hpp"

#include <QFont>
#include <QPainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace veltrin {
namespace {

constexpr double emojiPixels = 2 * StickerArt::points;
constexpr int copies = 16;

QImage canvas(int width, int height)
{
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the painters blend over what is there.
    if (!image.isNull())
        image.fill(Qt::transparent);
    return image;
}

// A separable tent of 2r + 1 taps, weights r + 1 − |i|, over all four
// channels; pixels beyond an edge repeat the edge pixel.
void tentBlur(const QImage& source, QImage& result, int radius)
{
    const int width = source.width();
    const int height = source.height();
    const int taps = radius + 1;
    // The weights of one pass add up to taps squared, so both passes give its square: 25 and 625
    // for radius 4. The row sums stay unrounded; the single division comes last, where norm / 2
    // rounds to nearest.
    const int norm = taps * taps * taps * taps;
    std::vector<int> rows(size_t(width) * size_t(height) * 4);
    for (int y = 0; y < height; ++y) {
        const uchar* line = source.constScanLine(y);
        int* out = rows.data() + size_t(y) * size_t(width) * 4;
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int i = -radius; i <= radius; ++i) {
                    const int sx = std::clamp(x + i, 0, width - 1);
                    sum += (taps - std::abs(i)) * line[sx * 4 + c];
                }
                out[x * 4 + c] = sum;
            }
        }
    }
    for (int y = 0; y < height; ++y) {
        uchar* line = result.scanLine(y);
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 4; ++c) {
                int sum = 0;
                for (int i = -radius; i <= radius; ++i) {
                    const int sy = std::clamp(y + i, 0, height - 1);
                    sum += (taps - std::abs(i)) * rows[(size_t(sy) * size_t(width) + size_t(x)) * 4 + size_t(c)];
                }
                line[x * 4 + c] = uchar((sum + norm / 2) / norm);
            }
        }
    }
}

} // namespace

StickerArt::StickerArt(QImage sticker, QImage shade, QImage silhouette)
    : m_sticker(std::move(sticker))
    , m_shade(std::move(shade))
    , m_silhouette(std::move(silhouette))
{
}

std::shared_ptr<const StickerArt> StickerArt::draw(const QString& emoji)
{
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(int(emojiPixels));
    QTextLayout layout(emoji, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (!line.isValid()) {
        layout.endLayout();
        return {};
    }
    // Wide enough that an emoji of several characters does not wrap, since only this one line is
    // drawn.
    line.setLineWidth(1e6);
    line.setPosition({});
    layout.endLayout();

    const double ascent = line.ascent();
    const double descent = line.descent();
    const int width = int(std::ceil(line.horizontalAdvance() + 2 * outline));
    const int height = int(std::ceil(ascent + descent + 2 * outline));
    QImage glyph = canvas(width, height);
    QImage sticker = canvas(width, height);
    if (glyph.isNull() || sticker.isNull())
        return {};

    {
        // The baseline sits descent + 8 above the bottom edge.
        QPainter painter(&glyph);
        // Measured from the bottom, so the fraction gained by rounding the height up lies at the
        // top: ascent 140.5 and descent 35.2 give height 192 and y = 8.3.
        line.draw(&painter, QPointF(outline, height - (descent + outline) - ascent));
    }
    {
        QPainter painter(&sticker);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // The copies, 22.5 degrees and about 3 pixels apart, merge into the outline; the glyph
        // image's own margin leaves room for the shift.
        for (int k = 0; k < copies; ++k) {
            const double theta = k * 2 * std::numbers::pi / copies;
            // Counter-clockwise with y upwards is y negated here.
            painter.drawImage(QPointF(outline * std::cos(theta), -outline * std::sin(theta)), glyph);
        }
        // SourceIn keeps the stamped alpha and replaces the colour with white. SourceOver must
        // return before the glyph goes on top, or its transparent pixels would erase the outline.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(sticker.rect(), Qt::white);
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QPointF(0, 0), glyph);
    }
    std::optional<QImage> shade = shadow(sticker, 4);
    std::optional<QImage> silhouette = shadow(glyph, 2);
    if (!shade || !silhouette)
        return {};
    return std::make_shared<const StickerArt>(std::move(sticker), std::move(*shade), std::move(*silhouette));
}

std::optional<QImage> StickerArt::shadow(const QImage& image, int radius)
{
    if (image.isNull() || radius < 0)
        return std::nullopt;
    // Rounded up, so 169 pixels become 85. The blur reaches `radius` pixels, half the margin, so
    // the outermost pixels stay transparent.
    const int w = (image.width() + 1) / 2;
    const int h = (image.height() + 1) / 2;
    QImage source = canvas(w + 4 * radius, h + 4 * radius);
    QImage result = canvas(w + 4 * radius, h + 4 * radius);
    if (source.isNull() || result.isNull())
        return std::nullopt;
    {
        QPainter painter(&source);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(2 * radius, 2 * radius, w, h), image);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(source.rect(), Qt::black);
    }
    tentBlur(source, result, radius);
    return result;
}

QSizeF StickerArt::frame(double side) const
{
    // A sticker 168 pixels wide gives 84 points at side 76 and 42 at side 38.
    return { side * (m_sticker.width() / 2.0) / points, side * (m_sticker.height() / 2.0) / points };
}

QSizeF StickerArt::silhouetteFrame(double side) const
{
    // Not halved as in frame(): at side 76 one silhouette pixel is already one point.
    return { side * m_silhouette.width() / points, side * m_silhouette.height() / points };
}

QSizeF StickerArt::spread() const
{
    if (m_sticker.isNull())
        return { 1, 1 };
    // The shade has half the sticker's resolution, hence the 2: a 168-pixel sticker has a shade of
    // 84 + 16 = 100 pixels, and 200 / 168 is about 1.19.
    return { 2.0 * m_shade.width() / m_sticker.width(), 2.0 * m_shade.height() / m_sticker.height() };
}

} // namespace veltrin
