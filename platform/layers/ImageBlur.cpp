#include "platform/layers/ImageBlur.hpp"

#include "platform/layers/VectorState.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veltrin::platform {
namespace {

// One pixel's four channels, as the compiler's vectors: every step of a box
// pass works on all four at once.
using Lanes = qint32 __attribute__((vector_size(16)));
using Floats = float __attribute__((vector_size(16)));

// One box pass takes every channel to ⌊sum / window⌋ of the 2r + 1 values
// around it, with transparent pixels beyond the edges. The division is a
// multiplication in single precision, exact for every window below 16,384:
// (sum + ½) / window lies at least ½ / window from an integer, and the
// rounding errors of the product stay below 2⁻²² × 256.
class Box {
public:
    explicit Box(int r)
        : m_r(r)
    {
        const float reciprocal = 1.0f / float(2 * r + 1);
        m_reciprocal = Floats { reciprocal, reciprocal, reciprocal, reciprocal };
    }

    [[nodiscard]] int r() const { return m_r; }

    [[nodiscard]] Lanes divided(Lanes sum) const
    {
        return __builtin_convertvector((__builtin_convertvector(sum, Floats) + m_half) * m_reciprocal, Lanes);
    }

private:
    int m_r;
    Floats m_half { 0.5f, 0.5f, 0.5f, 0.5f };
    Floats m_reciprocal {};
};

// A pixel's bytes in memory order, each widened to its lane, and back. The
// compiler makes lane-by-lane code of the plain forms; SSE2 (every x86-64)
// has an instruction pair for each.
Lanes unpacked(QRgb p)
{
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(int(p));
    return Lanes(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
#else
    return Lanes { qint32(p & 0xff), qint32((p >> 8) & 0xff), qint32((p >> 16) & 0xff), qint32(p >> 24) };
#endif
}

QRgb packed(Lanes v)
{
#if defined(__SSE2__)
    const __m128i words = _mm_packs_epi32(__m128i(v), __m128i(v));
    return QRgb(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
#else
    return QRgb(v[0]) | (QRgb(v[1]) << 8) | (QRgb(v[2]) << 16) | (QRgb(v[3]) << 24);
#endif
}

// The rows, each on its own: a row is unpacked once into a line with r
// transparent pixels on each side, so the window never needs a bounds check.
void horizontalPass(QImage& image, const Box& box, std::vector<Lanes>& line)
{
    const int r = box.r();
    const int w = image.width();
    line.assign(std::size_t(w + 2 * r + 1), Lanes {});
    Lanes* const padded = line.data() + r;
    for (int y = 0; y < image.height(); ++y) {
        QRgb* const row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            padded[x] = unpacked(row[x]);
        Lanes sum {};
        for (int i = -r; i <= r; ++i)
            sum += padded[i];
        for (int x = 0; x < w; ++x) {
            row[x] = packed(box.divided(sum));
            sum += padded[x + r + 1] - padded[x - r];
        }
    }
}

// The columns, all of them together, a row at a time: one running sum per
// column and channel walks down the image, so memory is read in order. The
// rows a sum must still take out are kept as they were, in a ring of r + 1.
void verticalPass(QImage& image, const Box& box, std::vector<Lanes>& sums, std::vector<QRgb>& ring)
{
    const int r = box.r();
    const int w = image.width();
    const int h = image.height();
    const auto row = [&](int y) { return reinterpret_cast<QRgb*>(image.scanLine(y)); };
    sums.assign(std::size_t(w), Lanes {});
    ring.resize(std::size_t(w) * std::size_t(r + 1));
    for (int y = 0; y <= std::min(r, h - 1); ++y) {
        const QRgb* const in = row(y);
        for (int x = 0; x < w; ++x)
            sums[std::size_t(x)] += unpacked(in[x]);
    }
    for (int y = 0; y < h; ++y) {
        QRgb* const out = row(y);
        QRgb* const kept = ring.data() + std::size_t(y % (r + 1)) * std::size_t(w);
        std::memcpy(kept, out, std::size_t(w) * sizeof(QRgb));
        for (int x = 0; x < w; ++x)
            out[x] = packed(box.divided(sums[std::size_t(x)]));
        const QRgb* const entering = y + r + 1 < h ? row(y + r + 1) : nullptr;
        const QRgb* const leaving
            = y - r >= 0 ? ring.data() + std::size_t((y - r) % (r + 1)) * std::size_t(w) : nullptr;
        if (entering) {
            for (int x = 0; x < w; ++x)
                sums[std::size_t(x)] += unpacked(entering[x]);
        }
        if (leaving) {
            for (int x = 0; x < w; ++x)
                sums[std::size_t(x)] -= unpacked(leaving[x]);
        }
    }
}

} // namespace

void blurImage(QImage& image, double radius)
{
    if (radius <= 0 || image.isNull())
        return;
    clearUpperVectorState(); // the image was mostly just filled by the painter
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Three boxes of width √(4σ² + 1) approach a Gaussian of σ = radius / 2.
    const double sigma = radius / 2.0;
    const int r = std::clamp(int(std::lround((std::sqrt(4.0 * sigma * sigma + 1.0) - 1.0) / 2.0)), 1, 8191);
    const Box box(r);
    // Scratch kept by the thread: shadows are blurred on every frame.
    thread_local std::vector<Lanes> lanes;
    thread_local std::vector<QRgb> ring;
    for (int pass = 0; pass < 3; ++pass) {
        horizontalPass(image, box, lanes);
        verticalPass(image, box, lanes, ring);
    }
}

} // namespace veltrin::platform
