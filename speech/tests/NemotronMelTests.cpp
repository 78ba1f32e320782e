/*
 * Checks the log-mel features against values worked out by hand, expected sizes and a slow
 * reference. The reference follows the formulas in double precision, while the other tests pin
 * single stages: the floor for silence, the frame count, the pre-emphasis with its padding, and
 * the narrowest filters. Features lie band by band, the frames of one band next to each other, and
 * the reference and the failure messages both count on that order. The audio is seeded noise, so a
 * failing run can be repeated.
 */
#include "speech/NemotronMel.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>

using veltrin::NemotronMel;

namespace {

constexpr int bands = NemotronMel::bands;
constexpr int bins = NemotronMel::bins;

std::vector<float> noise(std::size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-0.5f, 0.5f);
    std::vector<float> samples(count);
    for (float& s : samples)
        s = sample(random);
    return samples;
}

// The features computed straight from their definition, all in double
// precision: the filter bank without rounding, a direct transform.
std::vector<double> reference(const std::vector<float>& x)
{
    const std::size_t n = x.size();
    std::vector<double> y(n + 512, 0.0);
    // The 256 zeros in front centre frame f on sample 160 f. The first sample has no predecessor
    // and stays as it is.
    for (std::size_t i = 0; i < n; ++i)
        y[256 + i] = i == 0 ? x[0] : double(x[i]) - 0.97 * double(x[i - 1]);

    // Linear below 15 mels and exponential above; both pieces give 1000 Hz at 15, so the scale has
    // no jump.
    auto hertz
        = [](double mels) { return mels < 15 ? mels * 200.0 / 3 : 1000 * std::exp((mels - 15) * std::log(6.4) / 27); };
    const double top = 15 + std::log(8.0) * 27 / std::log(6.4); // mels of 8000 Hz
    // Band b rises from edge b to edge b + 1 and falls to edge b + 2, which is why there are two
    // more edges than bands.
    std::vector<double> edges(bands + 2);
    for (int i = 0; i < bands + 2; ++i)
        edges[std::size_t(i)] = hertz(i * top / 129);

    const std::size_t frames = n / 160 + 1;
    std::vector<double> out(bands * frames);
    for (std::size_t f = 0; f < frames; ++f) {
        std::vector<double> frame(512, 0.0);
        // The window of 400 samples sits in the middle of the 512, (512 − 400) / 2 = 56 in;
        // dividing by 399 brings both of its ends to zero.
        for (int k = 0; k < 400; ++k)
            frame[std::size_t(56 + k)]
                = y[f * 160 + 56 + std::size_t(k)] * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * k / 399));
        std::vector<double> power(bins);
        for (int k = 0; k < bins; ++k) {
            std::complex<double> sum;
            for (int j = 0; j < 512; ++j)
                sum += frame[std::size_t(j)] * std::polar(1.0, -2 * std::numbers::pi * k * j / 512);
            power[std::size_t(k)] = std::norm(sum);
        }
        for (int b = 0; b < bands; ++b) {
            const double lower = edges[std::size_t(b)], centre = edges[std::size_t(b) + 1],
                         upper = edges[std::size_t(b) + 2];
            double energy = 0;
            for (int k = 0; k < bins; ++k) {
                // Bins are 16000 / 512 = 31.25 Hz apart.
                const double hz = k * 31.25;
                const double weight
                    = std::max(0.0, std::min((hz - lower) / (centre - lower), (upper - hz) / (upper - centre)));
                // The factor 2 / (upper − lower) gives each triangle an area of 1 over hertz, so a
                // wide band does not weigh more for its width.
                energy += weight * 2 / (upper - lower) * power[std::size_t(k)];
            }
            // Adding 2^-24 keeps the logarithm finite for silence, at about −16.64.
            out[std::size_t(b) * frames + f] = std::log(energy + std::ldexp(1.0, -24));
        }
    }
    return out;
}

TEST(NemotronMel, noSamplesGiveOneFrameOfTheLogFloor)
{
    NemotronMel mel;
    const std::vector<float> features = mel({});
    ASSERT_EQ(features.size(), std::size_t(bands));
    // Frame 0 exists even without audio and holds padding alone; the number is 2^-24.
    EXPECT_THAT(features, testing::Each(testing::FloatEq(std::log(5.9604645e-08f))));
}

TEST(NemotronMel, aChunkOfWholeHopsGivesOneFrameMoreThanItsHops)
{
    NemotronMel mel;
    // Nine hops are 1440 samples and give 10 frames; 159 samples more do not fill another hop and
    // add none.
    for (const std::size_t hops : { std::size_t(1), std::size_t(9), std::size_t(56) }) {
        EXPECT_EQ(mel(noise(hops * 160, 1)).size(), bands * (hops + 1)) << hops << " hops";
        EXPECT_EQ(mel(noise(hops * 160 + 159, 1)).size(), bands * (hops + 1)) << hops << " hops and 159 samples";
    }
}

TEST(NemotronMel, onesPreEmphasiseToOneAndThenThreeHundredths)
{
    const std::vector<float> y = NemotronMel::emphasised(std::vector<float>(5, 1.0f));
    ASSERT_EQ(y.size(), std::size_t(5 + 512));
    EXPECT_THAT(std::vector<float>(y.begin(), y.begin() + 256), testing::Each(0.0f));
    EXPECT_FLOAT_EQ(y[256], 1);
    for (std::size_t i = 257; i < 261; ++i)
        EXPECT_NEAR(y[i], 0.03f, 1e-7) << i;
    // The padding is zero right after the last sample: the emphasis does not run on into it, which
    // would leave a −0.97 here.
    EXPECT_THAT(std::vector<float>(y.begin() + 261, y.end()), testing::Each(0.0f));
}

TEST(NemotronMel, theLowestBandsAreNarrowerThanABin)
{
    NemotronMel mel;
    auto weights = [&](int band) {
        return std::vector<float>(mel.filters().begin() + band * bins, mel.filters().begin() + (band + 1) * bins);
    };
    const std::vector<float> band0 = weights(0);
    EXPECT_EQ(std::count_if(band0.begin(), band0.end(), [](float w) { return w != 0; }), 1);
    // Edges are 23.383 Hz apart down here, so band 0 ends at 46.766 Hz and holds only bin 1, at
    // 31.25 Hz: (46.766 − 31.25) / 23.383 × 2 / 46.766 = 0.028378.
    EXPECT_NEAR(band0[1], 0.028378, 1e-6);
    const std::vector<float> band1 = weights(1);
    EXPECT_GT(band1[1], 0);
    EXPECT_GT(band1[2], 0);
    EXPECT_EQ(std::count_if(band1.begin(), band1.end(), [](float w) { return w != 0; }), 2);
    // The top band ends at 8000 Hz, so the Nyquist bin weighs nothing.
    EXPECT_EQ(weights(bands - 1)[bins - 1], 0);
}

TEST(NemotronMel, randomAudioAgreesWithADoublePrecisionReference)
{
    NemotronMel mel;
    // A single sample, one sample less than the window, ten whole hops, and 13 hops with 5 samples
    // left over.
    for (const std::size_t count : { std::size_t(1), std::size_t(399), std::size_t(1600), std::size_t(2085) }) {
        const std::vector<float> samples = noise(count, unsigned(count));
        const std::vector<float> features = mel(samples);
        const std::vector<double> expected = reference(samples);
        ASSERT_EQ(features.size(), expected.size());
        for (std::size_t i = 0; i < features.size(); ++i)
            ASSERT_NEAR(features[i], expected[i], 2e-3)
                << count << " samples, band " << i / (count / 160 + 1) << ", frame " << i % (count / 160 + 1);
    }
}

} // namespace
