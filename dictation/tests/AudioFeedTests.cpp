/*
 * Checks the audio meter against slow, plainly written versions of the same maths. Sample vectors
 * are packed to bytes by pcm(), run through audioFeed, and compared with referenceBands() and
 * referenceVolume(), first over a table of buffers and then at chosen edges. The last tests cover
 * smoothing from one reading to the next and the joining of adjacent buffers into runs. No state
 * is shared between tests.
 */
#include "dictation/AudioFeed.hpp"

#include <QtEndian>

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

namespace veltrin {
namespace {

using audioFeed::Bands;

QByteArray pcm(const std::vector<qint16>& samples)
{
    // The bytes may start uninitialised because the loop writes both bytes of every sample.
    QByteArray bytes(qsizetype(2 * samples.size()), Qt::Uninitialized);
    for (std::size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian(samples[i], bytes.data() + 2 * i);
    return bytes;
}

// The bands written out plainly: trigonometric sums over the newest samples.
Bands referenceBands(const std::vector<qint16>& samples)
{
    Bands bands {};
    // Up to 32 samples give all zeros, which the samples32 and samples33 buffers pin from both
    // sides.
    if (samples.size() <= 32)
        return bands;
    const std::size_t n = std::min<std::size_t>(samples.size(), 512);
    const std::size_t first = samples.size() - n;
    for (int k = 0; k < 12; ++k) {
        // Twelve frequencies are spaced by equal ratios, from 120 Hz at k = 0 to 5000 Hz at k =
        // 11.
        const double hz = 120 * std::pow(5000.0 / 120, k / 11.0);
        const double omega = 2 * std::numbers::pi * hz / 24000;
        double re = 0;
        double im = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // The raised cosine fades both ends of the slice to zero, so its cut edges don't leak
            // into other bands.
            const double w = samples[first + i] / 32768.0 * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / (n - 1)));
            re += w * std::cos(omega * i);
            im += w * std::sin(omega * i);
        }
        const double v = std::pow(1.45, k) * std::hypot(re, im) / n * 280;
        // This squeezes any strength into 0 up to but not including 1: v = 1 gives 0.5 and v = 3
        // gives 0.9.
        bands[k] = v * v / (v * v + 1);
    }
    return bands;
}

double referenceVolume(const std::vector<qint16>& samples)
{
    if (samples.empty())
        return 0;
    double sum = 0;
    for (const qint16 s : samples)
        sum += double(s) * s;
    // Dividing the mean square by 2 to the 30th makes full scale 0 dB. The 1e-12 floor, -120 dB,
    // keeps silence away from the logarithm of zero.
    const double db = 10 * std::log10(std::max(sum / samples.size() / std::pow(2.0, 30), 1e-12));
    // The ramp runs from -54 dB to -24 dB and is then squared, so -39 dB gives 0.5 and a volume of
    // 0.25.
    const double g = std::clamp((db + 54) / 30, 0.0, 1.0);
    return g * g;
}

std::vector<qint16> sine(std::size_t count, double hz, double amplitude)
{
    std::vector<qint16> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = qint16(std::lround(amplitude * std::sin(2 * std::numbers::pi * hz * i / 24000)));
    return samples;
}

struct Buffer {
    const char* name;
    std::vector<qint16> samples;
};

class Measuring : public ::testing::TestWithParam<Buffer> { };

TEST_P(Measuring, BandsAndLevelMatchThePlainSums)
{
    const auto& samples = GetParam().samples;
    const Bands bands = audioFeed::rawBands(pcm(samples));
    const Bands expected = referenceBands(samples);
    for (int k = 0; k < 12; ++k) {
        EXPECT_NEAR(bands[k], expected[k], 1e-9) << "band " << k;
        EXPECT_GE(bands[k], 0);
        EXPECT_LT(bands[k], 1);
    }
    EXPECT_NEAR(audioFeed::volume(pcm(samples)), referenceVolume(samples), 1e-12);
}

std::vector<Buffer> buffers()
{
    // A fixed seed repeats the same noise on each run, so a failure can be reproduced.
    std::mt19937 random(7);
    std::uniform_int_distribution<int> noise(-20000, 20000);
    std::vector<qint16> loud(1024);
    for (qint16& s : loud)
        s = qint16(noise(random));
    std::vector<qint16> loudThenSilent = loud;
    std::fill(loudThenSilent.begin() + 512, loudThenSilent.end(), 0);
    return {
        { "noise1024", loud },
        { "loudFirstHalf1024", loudThenSilent },
        { "sine480", sine(480, 700, 9000) },
        { "samples33", sine(33, 3000, 20000) },
        { "samples32", sine(32, 3000, 20000) },
        { "silence", std::vector<qint16>(240, 0) },
    };
}

INSTANTIATE_TEST_SUITE_P(Buffers, Measuring, ::testing::ValuesIn(buffers()),
    [](const ::testing::TestParamInfo<Buffer>& info) { return std::string(info.param.name); });

TEST(AudioFeed, BandsUseTheNewest512SamplesAndTheLevelAllOfThem)
{
    auto samples = sine(1024, 1000, 16000);
    std::fill(samples.begin() + 512, samples.end(), 0); // the newest half is silent
    // Exact equality holds because sums over zero samples are exactly zero.
    EXPECT_EQ(audioFeed::rawBands(pcm(samples)), Bands {});
    EXPECT_GT(audioFeed::volume(pcm(samples)), 0.5);
}

TEST(AudioFeed, ShortBuffersAndTheEdgesOfTheLevel)
{
    EXPECT_EQ(audioFeed::rawBands(pcm(sine(32, 3000, 20000))), Bands {});
    EXPECT_NE(audioFeed::rawBands(pcm(sine(33, 3000, 20000))), Bands {});
    EXPECT_EQ(audioFeed::volume(pcm(std::vector<qint16>(240, 0))), 0);
    // One byte is half a sample, so there is nothing to measure.
    EXPECT_EQ(audioFeed::volume(QByteArray(1, '\x7f')), 0);
    std::vector<qint16> full(240);
    for (std::size_t i = 0; i < full.size(); ++i)
        full[i] = i % 2 ? 32767 : -32767;
    EXPECT_DOUBLE_EQ(audioFeed::volume(pcm(full)), 1);
    // -54 dB full scale and quieter is silent; -24 dB and louder is full.
    EXPECT_EQ(audioFeed::volume(pcm(std::vector<qint16>(240, 65))), 0);
    // 2072 is about -23.98 dB, just past the top of the ramp; the 65 above is about -54.05 dB,
    // just under its foot.
    EXPECT_DOUBLE_EQ(audioFeed::volume(pcm(std::vector<qint16>(240, 2072))), 1);
}

TEST(AudioFeed, ASineAtABandsFrequencyPeaksInThatBand)
{
    for (const int k : { 0, 4, 8, 11 }) {
        const double hz = 120 * std::pow(5000.0 / 120, k / 11.0);
        const Bands bands = audioFeed::rawBands(pcm(sine(512, hz, 3000)));
        // The higher bands weigh more, so compare strength without the weight.
        int peak = 0;
        for (int j = 0; j < 12; ++j) {
            // Undoes the squeeze, since b = v² / (v² + 1) gives v = sqrt(b / (1 - b)), then
            // divides out the 1.45 per band.
            const auto strength = [&](int b) { return std::sqrt(bands[b] / (1 - bands[b])) / std::pow(1.45, b); };
            if (strength(j) > strength(peak))
                peak = j;
        }
        EXPECT_EQ(peak, k) << hz << " Hz";
    }
}

TEST(AudioFeed, SmoothingRisesByHalvesAndFallsByFifths)
{
    double up = audioFeed::smooth(0, 1);
    EXPECT_DOUBLE_EQ(up, 0.5);
    EXPECT_DOUBLE_EQ(audioFeed::smooth(up, 1), 0.75);
    // Falling keeps four fifths of the distance each time: 1, 0.8, 0.64.
    double down = audioFeed::smooth(1, 0);
    EXPECT_DOUBLE_EQ(down, 0.8);
    EXPECT_DOUBLE_EQ(audioFeed::smooth(down, 0), 0.64);
    Bands bands {};
    bands[3] = 1;
    Bands raw {};
    raw[0] = 1;
    audioFeed::smooth(bands, raw);
    EXPECT_DOUBLE_EQ(bands[0], 0.5);
    EXPECT_DOUBLE_EQ(bands[3], 0.8);
}

TEST(AudioFeed, BuffersThatContinueEachOtherFormOneRun)
{
    using platform::MediaTime;
    // At 24000 samples a second, 240 samples last 10 ms, so the second buffer is due at 5.010 s
    // and the third at 5.020 s. A lateness of 0.9 ms still joins; 2 ms opens a new run.
    QList<audioFeed::Run> runs;
    const MediaTime start = MediaTime::fromNanoseconds(5'000'000'000);
    audioFeed::extend(runs, start, 240);
    audioFeed::extend(runs, MediaTime::fromNanoseconds(5'010'000'000 + 900'000), 240); // 0.9 ms late
    EXPECT_EQ(runs, QList<audioFeed::Run>({ { start, 480 } }));
    audioFeed::extend(runs, MediaTime::fromNanoseconds(5'020'000'000 + 2'000'000), 240); // a 2 ms gap
    EXPECT_EQ(runs.size(), 2);
    EXPECT_EQ(runs[1].samples, 240);
    EXPECT_EQ(runs[0].samples, 480);
}

} // namespace
} // namespace veltrin
