/*
 * Checks the path from audio samples to the features of two speaker models. Spectrum turns a frame
 * of 512 samples into 257 powers; SpeakerMel collects samples with append and turns the frames
 * that are complete into logarithmic bands with compute; EmbedderFeatures handles a whole stretch
 * at once and removes each band's mean. Expected values come from signals with a known transform,
 * from direct sums, or from comparing streamed with unsplit input.
 */
#include "speech/EmbedderFeatures.hpp"
#include "speech/SpeakerMel.hpp"
#include "speech/Spectrum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

namespace veltrin {
namespace {

// The generator is seeded by the caller, so calls with the same arguments give the same samples.
std::vector<float> noise(std::size_t count, unsigned seed, float amplitude = 0.3f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-amplitude, amplitude);
    std::vector<float> samples(count);
    for (float& sample : samples)
        sample = uniform(random);
    return samples;
}

std::array<float, Spectrum::bins> power(Spectrum& spectrum, const std::vector<float>& frame)
{
    std::array<float, Spectrum::bins> result;
    // The fixed-size span is made from the bare pointer, so the frame must hold at least
    // Spectrum::size samples.
    spectrum.power(std::span<const float, Spectrum::size>(frame.data(), Spectrum::size), result);
    return result;
}

TEST(Spectrum, isTheUnscaledPowerOfTheTransform)
{
    Spectrum spectrum;
    const std::vector<float> ones(Spectrum::size, 1.0f);
    // Bin 0 is the sum of 512 ones, squared, with no division by the length.
    EXPECT_FLOAT_EQ(power(spectrum, ones)[0], 512.0f * 512.0f);
    EXPECT_NEAR(power(spectrum, ones)[1], 0.0f, 1e-3f);

    // A single one at sample 0 has a transform of magnitude 1 in every bin.
    std::vector<float> impulse(Spectrum::size, 0.0f);
    impulse[0] = 1;
    for (const float p : power(spectrum, impulse))
        EXPECT_FLOAT_EQ(p, 1.0f);

    // Five whole cycles put half of the sum of 512 into bin 5, hence 256 squared, and leave the
    // neighbouring bins at zero.
    std::vector<float> tone(Spectrum::size);
    for (int n = 0; n < Spectrum::size; ++n)
        tone[std::size_t(n)] = float(std::cos(2 * std::numbers::pi * 5 * n / Spectrum::size));
    const auto toned = power(spectrum, tone);
    EXPECT_NEAR(toned[5], 256.0f * 256.0f, 1.0f);
    EXPECT_NEAR(toned[6], 0.0f, 1e-2f);

    // A random frame against the transform summed directly, Nyquist included.
    const std::vector<float> frame = noise(Spectrum::size, 3);
    const auto fast = power(spectrum, frame);
    for (int k = 0; k < Spectrum::bins; ++k) {
        std::complex<double> sum;
        for (int n = 0; n < Spectrum::size; ++n)
            sum += double(frame[std::size_t(n)]) * std::polar(1.0, -2 * std::numbers::pi * k * n / Spectrum::size);
        // The tolerance is relative for powers above 1 and absolute below, so bins near zero don't
        // need impossible precision.
        EXPECT_NEAR(fast[std::size_t(k)], std::norm(sum), 1e-3 * std::max(1.0, std::norm(sum))) << "bin " << k;
    }
}

// Filters that give band b the sum of bins 2b and 2b + 1.
std::vector<float> pairFilters()
{
    std::vector<float> filters(std::size_t(Spectrum::bins * SpeakerMel::bands), 0.0f);
    // Weights are stored bin by bin, with all bands of one bin side by side. Bins 0 and 1 feed
    // band 0, bins 2 and 3 band 1; the bins above the last pair feed none.
    for (int k = 0; k < 2 * SpeakerMel::bands; ++k)
        filters[std::size_t(k * SpeakerMel::bands + k / 2)] = 1.0f;
    return filters;
}

TEST(SpeakerMel, preEmphasisesAcrossBuffersButNotTheFirstSample)
{
    SpeakerMel mel;
    mel.append(std::vector { 1.0f, 2.0f });
    // An empty buffer must leave the remembered last sample alone, or the 4.0 that follows would
    // be emphasised against the wrong value.
    mel.append(std::vector<float> {});
    mel.append(std::vector { 4.0f });
    EXPECT_EQ(mel.recorded, 3);
    EXPECT_EQ(mel.previous, 4.0f);
    ASSERT_EQ(mel.signal.size(), std::size_t(SpeakerMel::lead + 3));
    // The signal starts with 256 zeros, which recorded doesn't count, so the first real sample is
    // at index 256.
    EXPECT_EQ(std::vector(mel.signal.begin(), mel.signal.begin() + SpeakerMel::lead), std::vector(256, 0.0f));
    EXPECT_FLOAT_EQ(mel.signal[256], 1.0f);
    EXPECT_FLOAT_EQ(mel.signal[257], 2.0f - 0.97f * 1.0f);
    EXPECT_FLOAT_EQ(mel.signal[258], 4.0f - 0.97f * 2.0f);
}

TEST(SpeakerMel, countsTheFramesWhoseValuesAreComplete)
{
    for (const auto& [samples, frames] : std::initializer_list<std::pair<int, int>> {
             { 0, 0 }, { 255, 0 }, { 256, 1 }, { 415, 1 }, { 416, 2 }, { 16000, 99 } }) {
        SpeakerMel mel;
        mel.append(std::vector<float>(std::size_t(samples), 0.1f));
        // The zeros in front let 256 samples complete a first frame of 512, and every 160 more
        // complete another: 415 give 159 / 160 + 1 = 1, 416 give 2. Below 256 the formula needs
        // its guard, since -1 / 160 rounds to 0 and would yield one frame.
        EXPECT_EQ(mel.complete(), samples >= 256 ? (samples + 256 - 512) / 160 + 1 : 0) << samples;
        EXPECT_EQ(mel.complete(), frames) << samples;
    }
}

TEST(SpeakerMel, silenceIsTheLogarithmOfTheFloor)
{
    Spectrum spectrum;
    SpeakerMel mel;
    mel.append(std::vector<float>(1000, 0.0f));
    mel.compute(mel.complete(), pairFilters(), spectrum);
    // (1000 + 256 - 512) / 160 + 1 = 5 frames.
    ASSERT_EQ(mel.count(), 5);
    for (const float value : mel.frames)
        EXPECT_FLOAT_EQ(value, std::log(5.960464477539063e-08f));
}

TEST(SpeakerMel, streamingOverAnySplitEqualsOneBatch)
{
    Spectrum spectrum;
    const std::vector<float> filters = pairFilters();
    const std::vector<float> samples = noise(8000, 7);
    SpeakerMel whole;
    whole.append(samples);
    whole.compute(whole.complete(), filters, spectrum);
    ASSERT_EQ(whole.count(), 49);

    std::mt19937 random(11);
    for (int round = 0; round < 20; ++round) {
        // Pieces of 0 to 700 samples cover empty buffers, ones too short to finish a frame and
        // ones that finish several.
        std::uniform_int_distribution<std::size_t> cut(0, 700);
        SpeakerMel streamed;
        for (std::size_t at = 0; at < samples.size();) {
            const std::size_t length = std::min(cut(random), samples.size() - at);
            streamed.append(std::span(samples).subspan(at, length));
            streamed.compute(streamed.complete(), filters, spectrum);
            at += length;
        }
        // Exact equality: where the buffers were cut may not change even the rounding of a value.
        ASSERT_EQ(streamed.frames, whole.frames) << "round " << round;
        ASSERT_EQ(streamed.signal, whole.signal);
    }
}

TEST(SpeakerMel, aToneLandsInItsBand)
{
    Spectrum spectrum;
    SpeakerMel mel;
    std::vector<float> tone(4000);
    // A bin is 16000 / 512 = 31.25 Hz wide, so the tone lies midway between bins 32 and 33, which
    // both feed band 16.
    for (std::size_t n = 0; n < tone.size(); ++n)
        tone[n] = 0.1f * float(std::sin(2 * std::numbers::pi * 1015.625 * double(n) / 16000)); // bin 32.5
    mel.append(tone);
    mel.compute(mel.complete(), pairFilters(), spectrum);
    // Frame 10 starts 1600 values into the signal, well past the 256 zeros at its start.
    const float* frame = mel.frames.data() + 10 * SpeakerMel::bands;
    EXPECT_EQ(std::max_element(frame, frame + SpeakerMel::bands) - frame, 16);
}

TEST(SpeakerMel, windowsAreSymmetric400PointWindows)
{
    // The 400 points sit in the middle of 512, with (512 - 400) / 2 = 56 zeros on each side.
    // Dividing by 399 makes the window symmetric, so its first and last points, 56 and 455, are
    // both zero.
    const auto& hann = SpeakerMel::hann();
    EXPECT_EQ(hann[55], 0.0f);
    EXPECT_EQ(hann[56], 0.0f);
    EXPECT_FLOAT_EQ(hann[56 + 399], 0.0f);
    EXPECT_EQ(hann[456], 0.0f);
    EXPECT_FLOAT_EQ(hann[56 + 200], float(0.5 - 0.5 * std::cos(2 * std::numbers::pi * 200 / 399)));
    // This window has no padding, so index 0 is its first point. Points 100 and 299 mirror each
    // other because they add up to 399.
    const auto& hamming = EmbedderFeatures::hamming();
    EXPECT_FLOAT_EQ(hamming[0], 0.08f);
    EXPECT_FLOAT_EQ(hamming[399], 0.08f);
    EXPECT_FLOAT_EQ(hamming[100], hamming[299]);
}

TEST(EmbedderFeatures, countFramesOf400SamplesEvery160)
{
    Spectrum spectrum;
    for (const auto& [samples, frames] : std::initializer_list<std::pair<std::size_t, int>> {
             { 0, 0 }, { 399, 0 }, { 400, 1 }, { 559, 1 }, { 560, 2 } }) {
        // Without zeros in front, the first frame needs all its 400 samples: 559 give 159 / 160 +
        // 1 = 1 frame, 560 give 2.
        EXPECT_EQ(EmbedderFeatures::frames(samples), frames) << samples;
        EXPECT_EQ(EmbedderFeatures::of(noise(samples, 5), spectrum).size(), std::size_t(frames * 80)) << samples;
    }
}

TEST(EmbedderFeatures, bandsHaveNoMeanOverTheStretch)
{
    Spectrum spectrum;
    const std::vector<float> features = EmbedderFeatures::of(noise(16000, 9), spectrum);
    const int frames = int(features.size() / 80);
    ASSERT_EQ(frames, 98);
    // Features that were all zero would pass the check of the means too; the summed magnitudes
    // rule that out.
    double spread = 0;
    for (int band = 0; band < 80; ++band) {
        double sum = 0;
        for (int frame = 0; frame < frames; ++frame) {
            sum += features[std::size_t(frame * 80 + band)];
            spread += std::abs(features[std::size_t(frame * 80 + band)]);
        }
        EXPECT_NEAR(sum / frames, 0.0, 1e-4) << "band " << band;
    }
    EXPECT_GT(spread, 10.0) << "the frames still differ";
}

TEST(EmbedderFeatures, silenceStaysAtTheFloorBeforeItsMeanGoes)
{
    Spectrum spectrum;
    // 800 samples make three frames with the same floor value, so removing the mean leaves zero
    // but for rounding.
    for (const float value : EmbedderFeatures::of(std::vector<float>(800, 0.0f), spectrum))
        EXPECT_NEAR(value, 0.0f, 1e-5f);
}

TEST(EmbedderFeatures, banksAreTriangles)
{
    const std::vector<float>& banks = EmbedderFeatures::banks();
    ASSERT_EQ(banks.size(), std::size_t(257 * 80));
    for (int band = 0; band < 80; ++band) {
        // Bin 256, at 8000 Hz, has no weight in any band.
        EXPECT_EQ(banks[std::size_t(256 * 80 + band)], 0.0f) << "band " << band;
        float total = 0;
        for (int bin = 0; bin < 257; ++bin) {
            const float weight = banks[std::size_t(bin * 80 + band)];
            EXPECT_GE(weight, 0.0f);
            EXPECT_LE(weight, 1.0f);
            total += weight;
        }
        // A narrow triangle could fall between two bins and have no weight at all, which would
        // leave its band without any input.
        EXPECT_GT(total, 0.0f) << "band " << band << " covers a bin";
    }
    // Bin 0 (0 Hz) lies below the first filter's left edge (20 Hz).
    EXPECT_EQ(banks[0], 0.0f);
    // The first filter rises from 20 Hz to its centre: bin 1 (31.25 Hz) sits
    // at (mel(31.25) − low) / Δ of the way.
    const double mel = 1127 * std::log(1 + 31.25 / 700);
    // Index 80 is bin 1 of band 0. mel(31.25) is about 49.22, so the weight is about (49.22 -
    // 31.75) / 34.67 = 0.504.
    EXPECT_NEAR(banks[80], (mel - 31.748578341466644) / 34.67023621477668, 1e-6);
}

} // namespace
} // namespace veltrin
