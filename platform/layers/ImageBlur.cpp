#include "platform/layers/ImageBlur.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrin::platform {
namespace {

// One box pass of half-width r along rows (or columns when `vertical`). The
// division by the window is a multiplication by its reciprocal, exact for
// these sums (below 255 × window, so sum × window < 2³²).
void boxPass(QImage& image, int r, bool vertical)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = vertical ? w : h;
    const int length = vertical ? h : w;
    // The line with r transparent pixels on each side, so the window never
    // needs a bounds check.
    std::vector<quint32> line(static_cast<std::size_t>(length + 2 * r + 1), 0);
    const quint32 window = quint32(2 * r + 1);
    const quint64 reciprocal = ((quint64(1) << 32) + window - 1) / window;
    const auto divided = [reciprocal](quint32 sum) { return quint32((sum * reciprocal) >> 32); };
    // The pixels are looked up once: scanLine() checks for sharing per call.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const qsizetype step = vertical ? stride / qsizetype(sizeof(QRgb)) : 1;
    for (int l = 0; l < lines; ++l) {
        QRgb* const first = vertical ? reinterpret_cast<QRgb*>(bits) + l : reinterpret_cast<QRgb*>(bits + l * stride);
        quint32* const padded = line.data() + r;
        for (int i = 0; i < length; ++i)
            padded[i] = first[i * step];
        quint32 sum[4] = { 0, 0, 0, 0 };
        for (int i = -r; i <= r; ++i) {
            const quint32 p = padded[i];
            sum[0] += (p >> 24) & 0xff;
            sum[1] += (p >> 16) & 0xff;
            sum[2] += (p >> 8) & 0xff;
            sum[3] += p & 0xff;
        }
        for (int i = 0; i < length; ++i) {
            first[i * step]
                = (divided(sum[0]) << 24) | (divided(sum[1]) << 16) | (divided(sum[2]) << 8) | divided(sum[3]);
            const quint32 in = padded[i + r + 1];
            const quint32 out = padded[i - r];
            sum[0] += ((in >> 24) & 0xff) - ((out >> 24) & 0xff);
            sum[1] += ((in >> 16) & 0xff) - ((out >> 16) & 0xff);
            sum[2] += ((in >> 8) & 0xff) - ((out >> 8) & 0xff);
            sum[3] += (in & 0xff) - (out & 0xff);
        }
    }
}

} // namespace

void blurImage(QImage& image, double radius)
{
    if (radius <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three boxes of width √(4σ² + 1) approach a Gaussian of σ = radius / 2.
    const double sigma = radius / 2.0;
    const int r = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxPass(image, r, false);
        boxPass(image, r, true);
    }
}

} // namespace veltrin::platform
