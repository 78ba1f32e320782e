#pragma once
// One celebration emoji pre-rendered as a flip book: a sprite sheet holding
// every frame of its animation, each frame's rectangle in the unit square of
// the sheet (x to the right, y down from the top row) in playing order, and
// the seconds the frames take to play once. Immutable after creation; share
// it as std::shared_ptr<const CelebrationFrames> between threads.
//
// The cache file is one zstd frame whose content is, little-endian:
//   "VCF1", width (u32), height (u32), duration (f64), rectangle count (u32),
//   every rectangle as x, y, width, height (f64 each), then `height` rows of
//   `width` pixels, 4 bytes each: B, G, R, A, premultiplied, sRGB.
// A file is accepted when 1 ≤ width, height ≤ 8192, the pixels fill exactly
// width × height × 4 bytes, the duration is positive and finite, and there is
// at least one rectangle, each non-empty and inside the unit square (edges
// included). A frame whose content size is not stated, or exceeds the largest
// such file, is refused before anything is allocated for it.
//
// Errors: DecompressionError (not a whole zstd frame, or too large),
// CelebrationError::invalidValue (anything else wrong with the content, or a
// sheet that cannot be encoded), FileError (the file cannot be read).

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>

namespace veltrin {

class CelebrationFrames {
public:
    static constexpr int largestSide = 8192; // pixels
    static constexpr quint32 largestRectangleCount = 65536; // bounds what a file may claim

    // `image` is converted to QImage::Format_ARGB32_Premultiplied when it has another format.
    CelebrationFrames(QImage image, QList<QRectF> rectangles, double duration);

    [[nodiscard]] const QImage& image() const { return m_image; }
    [[nodiscard]] const QList<QRectF>& rectangles() const { return m_rectangles; }
    [[nodiscard]] double duration() const { return m_duration; } // seconds

    // The bytes of the cache file.
    [[nodiscard]] QByteArray encoded() const;
    // The frames of a cache file's bytes; the image wraps the decompressed
    // pixels without copying them.
    [[nodiscard]] static std::shared_ptr<const CelebrationFrames> decoded(QByteArrayView bytes);
    // The frames of the cache file at `path`, read through a memory map.
    [[nodiscard]] static std::shared_ptr<const CelebrationFrames> read(const QString& path);

private:
    QImage m_image;
    QList<QRectF> m_rectangles;
    double m_duration;
};

} // namespace veltrin
