/*
 * Turns a block of samples into log-mel features. The constructor builds the tables once: the
 * window, the triangular filters and, for each band, the range of bins its weights cover. A call
 * then pre-emphasises the block, cuts it into overlapping windowed frames and sums each frame's
 * power spectrum through those ranges. No samples carry over between calls, so a caller that
 * splits a stream has to supply the overlap itself.
 */
#include "speech/NemotronMel.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace veltrin {

namespace {

constexpr int length = platform::RealFft::length;
constexpr int offset = (length - NemotronMel::windowLength) / 2; // of the window in a frame
constexpr float preEmphasis = 0.97f;
constexpr float logFloor = 5.9604645e-08f; // 2⁻²⁴, keeps silence finite
constexpr int sampleRate = 16000;

// The Slaney mel scale: linear below 1000 Hz (15 mels), logarithmic above.
double hertz(double mels)
{
    constexpr double linearTop = 14.999999999999998; // mels of 1000 Hz
    constexpr double hertzPerMel = 66.66666666666667;
    constexpr double logStep = 0.06875177742094912; // ln(6.4) ÷ 27
    // For example, 42 mels lie 27 log steps above 1000 Hz, which gives 1000 × 6.4 = 6400 Hz.
    return mels < linearTop ? mels * hertzPerMel : 1000 * std::exp((mels - linearTop) * logStep);
}

} // namespace

NemotronMel::NemotronMel()
    : m_hann(windowLength)
    , m_filters(std::size_t(bands) * bins)
    , m_first(bands)
    , m_end(bands)
{
    // 2π ÷ 399, as a 32-bit constant: a symmetric window.
    constexpr float step = 0.015747331f;
    for (int n = 0; n < windowLength; ++n)
        m_hann[std::size_t(n)] = 0.5f - 0.5f * std::cos(float(n) * step);

    constexpr double melStep = 0.3507413990071703; // the mels of 8000 Hz ÷ 129
    // 128 overlapping triangles need 130 edges: band b rises from edge b to b + 1 and falls to
    // zero at b + 2.
    std::array<double, bands + 2> edges {};
    for (int i = 0; i < bands + 2; ++i)
        edges[std::size_t(i)] = hertz(i * melStep);
    for (int b = 0; b < bands; ++b) {
        const double lower = edges[std::size_t(b)];
        const double centre = edges[std::size_t(b) + 1];
        const double upper = edges[std::size_t(b) + 2];
        // At this height a triangle has an area of 1, so wide high bands do not outweigh narrow
        // low ones.
        const double area = 2 / (upper - lower);
        int first = bins;
        int end = 0;
        for (int k = 0; k < bins; ++k) {
            const double f = double(k) * sampleRate / length;
            const float rise
                = float(std::max(0.0, std::min((f - lower) / (centre - lower), (upper - f) / (upper - centre))));
            const float weight = float(double(rise) * area);
            m_filters[std::size_t(b) * bins + std::size_t(k)] = weight;
            if (weight != 0) {
                first = std::min(first, k);
                end = k + 1;
            }
        }
        // A band without weights would leave first at `bins` and end at 0; the minimum makes that
        // the empty range [0, 0).
        m_first[std::size_t(b)] = std::min(first, end);
        m_end[std::size_t(b)] = end;
    }
}

std::vector<float> NemotronMel::emphasised(std::span<const float> samples)
{
    std::vector<float> y(samples.size() + 2 * padding, 0.0f);
    if (!samples.empty())
        y[padding] = samples[0];
    for (std::size_t i = 1; i < samples.size(); ++i)
        y[padding + i] = samples[i] - preEmphasis * samples[i - 1];
    return y;
}

std::vector<float> NemotronMel::operator()(std::span<const float> samples)
{
    const std::vector<float> y = emphasised(samples);
    const std::size_t frames = samples.size() / hop + 1;
    std::vector<float> out(std::size_t(bands) * frames);

    // Only entries 56 to 455 are written below; the 56 at each end rely on this zero fill.
    std::array<float, length> frame {};
    std::array<float, bins> power {};
    for (std::size_t f = 0; f < frames; ++f) {
        // The last frame reads up to y[160 (F − 1) + 456], inside the trailing padding.
        const float* start = y.data() + f * hop + offset;
        for (int k = 0; k < windowLength; ++k)
            frame[std::size_t(offset + k)] = start[k] * m_hann[std::size_t(k)];
        m_fft.power(frame, power);
        for (int b = 0; b < bands; ++b) {
            const float* weights = m_filters.data() + std::size_t(b) * bins;
            float energy = 0;
            for (int k = m_first[std::size_t(b)]; k < m_end[std::size_t(b)]; ++k)
                energy += weights[k] * power[std::size_t(k)];
            out[std::size_t(b) * frames + f] = std::log(energy + logFloor);
        }
    }
    return out;
}

} // namespace veltrin
