/*
 * Turns raw samples into log-mel frames as they arrive. append() extends the pre-emphasised
 * signal, complete() tells how many frames it can fill, and compute() adds those not yet in
 * `frames`. The signal is not trimmed here, so frame i starts at signal value i·160 for the whole
 * take; pad() belongs after the last append().
 */
#include "speech/SpeakerMel.hpp"

#include "speech/Spectrum.hpp"

#include <cassert>
#include <cmath>
#include <numbers>

namespace veltrin {

namespace {

constexpr float emphasis = 0.97f;
constexpr float floor = 5.960464477539063e-08f; // 2⁻²⁴, added before the logarithm

} // namespace

SpeakerMel::SpeakerMel()
    : signal(std::size_t(lead), 0.0f)
{
}

const std::array<float, SpeakerMel::window>& SpeakerMel::hann()
{
    // Built once, on the first call. Dividing by width − 1 makes the curve symmetric: it reaches 0
    // at both j = 0 and j = 399.
    static const std::array<float, window> values = [] {
        std::array<float, window> w {};
        constexpr int width = 400;
        constexpr int margin = (window - width) / 2;
        for (int j = 0; j < width; ++j)
            w[std::size_t(margin + j)] = float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * j / (width - 1)));
        return w;
    }();
    return values;
}

void SpeakerMel::append(std::span<const float> samples)
{
    if (samples.empty())
        return;
    // Starting from the last raw sample of the previous buffer keeps the filter continuous across
    // buffer borders.
    float before = previous;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const float x = samples[i];
        signal.push_back(recorded == 0 && i == 0 ? x : x - emphasis * before);
        before = x;
    }
    previous = samples.back();
    recorded += qint64(samples.size());
}

void SpeakerMel::pad(int count)
{
    signal.insert(signal.end(), std::size_t(count), 0.0f);
}

// The lead counts towards the first window: 256 raw samples make 512 values and one frame; 1000
// make 1256 values and 744 / 160 + 1 = 5 frames.
int SpeakerMel::complete() const
{
    const auto length = qsizetype(signal.size());
    return length < window ? 0 : int((length - window) / hop + 1);
}

void SpeakerMel::compute(int target, std::span<const float> filters, Spectrum& spectrum)
{
    assert(filters.size() == std::size_t(Spectrum::bins * bands));
    const int have = count();
    if (have >= target)
        return;
    assert(signal.size() >= std::size_t((target - 1) * hop + window));
    const std::array<float, window>& w = hann();
    std::array<float, window> windowed;
    std::array<float, Spectrum::bins> power;
    frames.resize(std::size_t(target) * bands);
    for (int i = have; i < target; ++i) {
        const float* values = signal.data() + std::ptrdiff_t(i) * hop;
        for (int n = 0; n < window; ++n)
            windowed[std::size_t(n)] = values[n] * w[std::size_t(n)];
        spectrum.power(windowed, power);
        float* frame = frames.data() + std::ptrdiff_t(i) * bands;
        std::fill(frame, frame + bands, 0.0f);
        for (int k = 0; k < Spectrum::bins; ++k) {
            const float p = power[std::size_t(k)];
            const float* row = filters.data() + std::ptrdiff_t(k) * bands;
            for (int b = 0; b < bands; ++b)
                frame[b] += p * row[b];
        }
        // The added constant keeps the logarithm finite for a band without energy.
        for (int b = 0; b < bands; ++b)
            frame[b] = std::log(frame[b] + floor);
    }
}

} // namespace veltrin
