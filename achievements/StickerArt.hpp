#pragma once
// The sticker art of one emoji: the emoji with an 8-pixel white outline (a
// die-cut sticker) at 2 pixels per point, its soft black shade at half
// resolution with an 8-pixel margin, and the soft black silhouette of the
// bare emoji at half resolution with a 4-pixel margin, the alpha mask of a
// locked badge. The emoji is set in Noto Color Emoji at 152 pixels, twice the
// reference size `points`, so `frame(76)` is half the sticker's pixel size.
//
// Contract
// - Immutable once made; safe to share and read on any thread. draw() and
//   shadow() run on any thread that may render fonts (see Stickers).
// - Every image is ARGB32_Premultiplied (blue, green, red, alpha in memory).
// - draw() yields nothing when a step fails (an image that cannot be made);
//   no message.

#include <QImage>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>

namespace veltrin {

class StickerArt {
public:
    // The reference size in points of the drawn emoji.
    static constexpr double points = 76;
    // The outline's width in pixels, also the glyph image's margin.
    static constexpr int outline = 8;

    StickerArt(QImage sticker, QImage shade, QImage silhouette);

    // Draws the art of `emoji`, or nothing.
    [[nodiscard]] static std::shared_ptr<const StickerArt> draw(const QString& emoji);
    // A black copy of `image` at half its size with a 2r margin on each side,
    // blurred by a (2r + 1)-pixel tent; nothing for a null image.
    [[nodiscard]] static std::optional<QImage> shadow(const QImage& image, int radius);

    [[nodiscard]] const QImage& sticker() const { return m_sticker; }
    [[nodiscard]] const QImage& shade() const { return m_shade; }
    [[nodiscard]] const QImage& silhouette() const { return m_silhouette; }

    // The sticker's size in points when the reference emoji appears `side`
    // points large.
    [[nodiscard]] QSizeF frame(double side) const;
    // The silhouette's size in points for the same side.
    [[nodiscard]] QSizeF silhouetteFrame(double side) const;
    // The shade's extent relative to the sticker's, per axis (above 1).
    [[nodiscard]] QSizeF spread() const;

private:
    QImage m_sticker;
    QImage m_shade;
    QImage m_silhouette;
};

} // namespace veltrin
