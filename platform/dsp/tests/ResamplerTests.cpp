/*
 * Checks the resampler by the samples that come out of whole streams: their values, their number,
 * and the level and purity of a sine. Most tests go through `whole`, which converts once and then
 * flushes, so a resampler given to it is spent afterwards. The input is seeded noise or a computed
 * sine, so each run sees the same samples.
 */
#include "platform/dsp/Resampler.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

using veltrin::platform::ResampleError;
using veltrin::platform::Resampler;

namespace {

// The generator is seeded afresh on each call, so equal counts give equal samples.
std::vector<qint16> noise(std::size_t count)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> sample(-20000, 20000);
    std::vector<qint16> samples(count);
    for (qint16& s : samples)
        s = qint16(sample(random));
    return samples;
}

std::vector<float> whole(Resampler& resampler, std::span<const qint16> samples)
{
    std::vector<float> out = resampler.convert(samples);
    const std::vector<float> rest = resampler.flush();
    out.insert(out.end(), rest.begin(), rest.end());
    return out;
}

TEST(Resampler, aStreamCutAnywhereGivesWhatTheWholeGives)
{
    // 48007 is not a multiple of 3, so the stream ends partway through a 3-in, 2-out step.
    const std::vector<qint16> input = noise(48000 + 7);
    Resampler once;
    const std::vector<float> expected = whole(once, input);
    std::mt19937 random(11);
    for (int round = 0; round < 5; ++round) {
        Resampler pieces;
        std::vector<float> out;
        // Round 0 cuts pieces of 0 to 3 samples, so empty buffers and ones too short for a full
        // step occur; later rounds go up to 5000.
        std::uniform_int_distribution<std::size_t> piece(0, round == 0 ? 3 : 5000);
        for (std::size_t at = 0; at < input.size();) {
            const std::size_t length = std::min(piece(random), input.size() - at);
            const std::vector<float> part = pieces.convert(std::span(input).subspan(at, length));
            out.insert(out.end(), part.begin(), part.end());
            at += length;
        }
        const std::vector<float> rest = pieces.flush();
        out.insert(out.end(), rest.begin(), rest.end());
        // Equality is exact: cutting may not change even the rounding of a sample.
        EXPECT_EQ(out, expected) << "round " << round;
    }
}

TEST(Resampler, aFlushedStreamHoldsTwoThirdsOfItsSamples)
{
    for (const std::size_t count :
        { std::size_t(1), std::size_t(3), std::size_t(1000), std::size_t(24001), std::size_t(72000) }) {
        Resampler resampler;
        const std::vector<float> out = whole(resampler, noise(count));
        // The margin is fixed, not relative, so a loss growing with length fails: 72000 samples
        // must give 48000, give or take 2.
        EXPECT_NEAR(double(out.size()), double(count) * 2 / 3, 2.0) << count;
    }
}

TEST(Resampler, aSineKeepsItsFrequencyAndLevel)
{
    constexpr double frequency = 1000;
    constexpr double amplitude = 0.5;
    std::vector<qint16> input(Resampler::inputRate);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = qint16(std::lround(
            amplitude * 32768 * std::sin(2 * std::numbers::pi * frequency * double(i) / Resampler::inputRate)));
    Resampler resampler;
    const std::vector<float> out = whole(resampler, input);
    // Fit a 1 kHz sine and cosine away from the edges; what the fit leaves must be tiny.
    const std::size_t from = 1600;
    // This drops 0.1 s at each end, where the filter meets the stream's edges, and leaves about
    // 12800 samples, or 800 cycles of 16.
    const std::size_t to = out.size() - 1600;
    double sine = 0;
    double cosine = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * frequency * double(i) / Resampler::outputRate;
        sine += out[i] * std::sin(phase);
        cosine += out[i] * std::cos(phase);
    }
    // Sine squared averages 1/2 over whole cycles, so twice the mean product is the amplitude.
    sine *= 2.0 / double(to - from);
    cosine *= 2.0 / double(to - from);
    // `hypot` joins both parts into a level that does not depend on phase, so a small delay does
    // not count as an error.
    EXPECT_NEAR(std::hypot(sine, cosine), amplitude, amplitude * 0.001);
    double residual = 0;
    for (std::size_t i = from; i < to; ++i) {
        const double phase = 2 * std::numbers::pi * frequency * double(i) / Resampler::outputRate;
        residual += std::pow(out[i] - sine * std::sin(phase) - cosine * std::cos(phase), 2);
    }
    EXPECT_LT(std::sqrt(residual / double(to - from)), 1e-3);
}

TEST(Resampler, takesNothingAfterItsStreamEnded)
{
    Resampler resampler;
    (void)resampler.flush();
    const std::vector<qint16> samples(10, 0);
    EXPECT_THROW((void)resampler.convert(samples), ResampleError);
    EXPECT_THROW((void)resampler.flush(), ResampleError);
}

} // namespace
