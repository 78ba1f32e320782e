#include "platform/layers/ImageBlur.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace veltrin::platform {
namespace {

// One box pass of half-width r along rows (or columns when `vertical`).
void boxPass(QImage& image, int r, bool vertical)
{
    const int w = image.width();
    const int h = image.height();
    const int lines = vertical ? w : h;
    const int length = vertical ? h : w;
    std::vector<quint32> line(static_cast<std::size_t>(length));
    const int window = 2 * r + 1;
    // The pixels are looked up once: scanLine() checks for sharing per call.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (int l = 0; l < lines; ++l) {
        auto pixel = [&](int i) -> QRgb* {
            return vertical ? reinterpret_cast<QRgb*>(bits + i * stride) + l
                            : reinterpret_cast<QRgb*>(bits + l * stride) + i;
        };
        for (int i = 0; i < length; ++i)
            line[std::size_t(i)] = *pixel(i);
        quint32 sum[4] = { 0, 0, 0, 0 };
        auto addPixel = [&](int i, int sign) {
            if (i < 0 || i >= length)
                return;
            const quint32 p = line[std::size_t(i)];
            sum[0] += quint32(sign) * ((p >> 24) & 0xff);
            sum[1] += quint32(sign) * ((p >> 16) & 0xff);
            sum[2] += quint32(sign) * ((p >> 8) & 0xff);
            sum[3] += quint32(sign) * (p & 0xff);
        };
        for (int i = -r; i <= r; ++i)
            addPixel(i, 1);
        for (int i = 0; i < length; ++i) {
            *pixel(i) = ((sum[0] / quint32(window)) << 24) | ((sum[1] / quint32(window)) << 16)
                | ((sum[2] / quint32(window)) << 8) | (sum[3] / quint32(window));
            addPixel(i + r + 1, 1);
            addPixel(i - r, -1);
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
