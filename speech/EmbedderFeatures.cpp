/*
 * Turns samples into log mel features for the voice embedder, normalised per band over the whole
 * stretch. of() cuts the samples into overlapping frames, and for each one removes the mean,
 * pre-emphasises, applies the window, takes the power spectrum and weighs it with the filter
 * matrix. The window and matrix are built once, on first use, and shared by later calls.
 */
#include "speech/EmbedderFeatures.hpp"

#include "speech/Spectrum.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrin {

namespace {

constexpr float emphasis = 0.97f;
constexpr float floor = 1.1920928955078125e-07f; // 2⁻²³, the least energy before the logarithm
constexpr float scale = 32768.0f; // samples as 16-bit values

// Hertz to the mel scale, with the natural logarithm: 700 Hz gives 1127 × ln 2, about 781.
double mel(double hertz)
{
    return 1127.0 * std::log(1.0 + hertz / 700.0);
}

} // namespace

int EmbedderFeatures::frames(std::size_t count)
{
    // The test comes first because the subtraction is unsigned and would wrap for short input. For
    // 16000 samples, 15600 / 160 is 97 whole hops, so 98 frames.
    return count < std::size_t(length) ? 0 : int((count - std::size_t(length)) / hop + 1);
}

const std::array<float, EmbedderFeatures::length>& EmbedderFeatures::hamming()
{
    static const std::array<float, length> values = [] {
        std::array<float, length> h {};
        for (int j = 0; j < length; ++j)
            h[std::size_t(j)] = float(0.54 - 0.46 * std::cos(2 * std::numbers::pi * j / (length - 1)));
        return h;
    }();
    return values;
}

const std::vector<float>& EmbedderFeatures::banks()
{
    static const std::vector<float> values = [] {
        std::vector<float> matrix(std::size_t(Spectrum::bins * bands), 0.0f);
        const double low = mel(20.0);
        // The 80 triangles need 82 edges, evenly spaced in mel, hence 81 steps; each filter's
        // centre is the next one's left edge.
        const double step = (mel(8000.0) - low) / (bands + 1);
        for (int b = 0; b < bands; ++b) {
            const double left = low + b * step;
            const double centre = low + (b + 1) * step;
            const double right = low + (b + 2) * step;
            // Bin 256, at 8000 Hz, stays 0 in every filter.
            for (int k = 0; k < Spectrum::bins - 1; ++k) {
                // Bins lie 31.25 Hz apart, so bin 32 is 1000 Hz. The weight is the lower of the
                // rising and falling slopes, cut off at 0 outside the triangle.
                const double m = mel(k * 31.25);
                const double weight
                    = std::max(0.0, std::min((m - left) / (centre - left), (right - m) / (right - centre)));
                matrix[std::size_t(k * bands + b)] = float(weight);
            }
        }
        return matrix;
    }();
    return values;
}

std::vector<float> EmbedderFeatures::of(std::span<const float> samples, Spectrum& spectrum)
{
    const int count = frames(samples.size());
    std::vector<float> features(std::size_t(count) * bands);
    const std::array<float, length>& window = hamming();
    const std::vector<float>& filters = banks();
    // Only the first `length` entries are written below; the rest stay at zero and pad the frame
    // to the transform's size.
    std::array<float, Spectrum::size> padded {};
    std::array<float, Spectrum::bins> power;
    for (int j = 0; j < count; ++j) {
        float* w = padded.data();
        const float* source = samples.data() + std::ptrdiff_t(j) * hop;
        double sum = 0;
        for (int n = 0; n < length; ++n) {
            w[n] = source[n] * scale;
            sum += w[n];
        }
        const float mean = float(sum / length);
        for (int n = 0; n < length; ++n)
            w[n] -= mean;
        // Runs backwards so that w[n - 1] still holds its value from before the emphasis.
        for (int n = length - 1; n > 0; --n)
            w[n] -= emphasis * w[n - 1];
        // The first sample has no predecessor and stands in for it, which leaves 0.03 of its
        // value.
        w[0] -= emphasis * w[0];
        for (int n = 0; n < length; ++n)
            w[n] *= window[std::size_t(n)];
        spectrum.power(padded, power);
        float* frame = features.data() + std::ptrdiff_t(j) * bands;
        for (int k = 0; k < Spectrum::bins; ++k) {
            const float p = power[std::size_t(k)];
            const float* row = filters.data() + std::ptrdiff_t(k) * bands;
            for (int b = 0; b < bands; ++b)
                frame[b] += p * row[b];
        }
        // The floor keeps a silent band finite: its logarithm is about -15.9 and not minus
        // infinity.
        for (int b = 0; b < bands; ++b)
            frame[b] = std::log(std::max(frame[b], floor));
    }
    // The count test avoids a division by zero when there are no frames. A single frame equals its
    // own mean, so it comes out as all zeros.
    for (int b = 0; b < bands && count > 0; ++b) {
        double sum = 0;
        for (int j = 0; j < count; ++j)
            sum += features[std::size_t(j * bands + b)];
        const float mean = float(sum / count);
        for (int j = 0; j < count; ++j)
            features[std::size_t(j * bands + b)] -= mean;
    }
    return features;
}

} // namespace veltrin
