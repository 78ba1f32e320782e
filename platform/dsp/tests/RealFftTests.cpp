/*
 * Checks a real-input power spectrum first against values that can be worked out by hand, then
 * against a direct sum over the definition on random frames. The tests read it through `powerOf`,
 * which passes one whole frame and returns the unscaled squared magnitudes. The last test builds
 * and runs transforms on two threads at once.
 */
#include "platform/dsp/RealFft.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <latch>
#include <numbers>
#include <random>
#include <thread>

using veltrin::platform::RealFft;

namespace {

using Frame = std::array<float, RealFft::length>;
using Power = std::array<float, RealFft::bins>;

Power powerOf(RealFft& fft, const Frame& frame)
{
    Power power {};
    fft.power(frame, power);
    return power;
}

// |Σ x[n]·e^(−2πikn/N)|² straight from the definition, in double precision.
std::array<double, RealFft::bins> directPower(const Frame& frame)
{
    std::array<double, RealFft::bins> power {};
    for (int k = 0; k < RealFft::bins; ++k) {
        std::complex<double> sum;
        for (int n = 0; n < RealFft::length; ++n)
            sum += double(frame[std::size_t(n)]) * std::polar(1.0, -2 * std::numbers::pi * k * n / RealFft::length);
        // `std::norm` is the squared magnitude, not its root, so this compares directly with a
        // power.
        power[std::size_t(k)] = std::norm(sum);
    }
    return power;
}

TEST(RealFft, anImpulseHasUnitPowerInEveryBin)
{
    RealFft fft;
    Frame frame {};
    frame[0] = 1;
    EXPECT_THAT(powerOf(fft, frame), testing::Each(testing::FloatEq(1)));
}

TEST(RealFft, onesPutAllTheirPowerUnscaledIntoTheDcBin)
{
    RealFft fft;
    Frame frame;
    frame.fill(1);
    const Power power = powerOf(fft, frame);
    // The 512 ones add up to 512 in bin 0, and its power is 512² = 262144; scaling by 1/N would
    // give 1.
    EXPECT_FLOAT_EQ(power[0], 512.0f * 512.0f);
    for (std::size_t k = 1; k < power.size(); ++k)
        EXPECT_NEAR(power[k], 0, 1e-6) << "bin " << k;
}

TEST(RealFft, aUnitCosineLandsInItsBinWithHalfTheLengthSquared)
{
    RealFft fft;
    Frame frame;
    for (int n = 0; n < RealFft::length; ++n)
        frame[std::size_t(n)] = float(std::cos(2 * std::numbers::pi * 8 * n / RealFft::length));
    const Power power = powerOf(fft, frame);
    // Eight whole cycles fit the frame, so nothing leaks. Half the cosine goes to bin 8 and half
    // to its negative frequency: 512 / 2 = 256, squared 65536.
    EXPECT_NEAR(power[8], 65536, 65536 * 1e-5);
    for (std::size_t k = 0; k < power.size(); ++k) {
        if (k != 8) {
            EXPECT_NEAR(power[k], 0, 1e-3) << "bin " << k;
        }
    }
}

TEST(RealFft, randomFramesAgreeWithTheDefinition)
{
    RealFft fft;
    std::mt19937 random(3);
    std::uniform_real_distribution<float> sample(-1, 1);
    for (int round = 0; round < 8; ++round) {
        Frame frame;
        for (float& x : frame)
            x = sample(random);
        const Power power = powerOf(fft, frame);
        const auto expected = directPower(frame);
        // The fixed part of the tolerance covers bins near zero, the relative part the large ones.
        for (std::size_t k = 0; k < power.size(); ++k)
            EXPECT_NEAR(power[k], expected[k], 1e-3 + expected[k] * 1e-4) << "round " << round << ", bin " << k;
    }
}

TEST(RealFft, twoThreadsPlanAndTransformAtOnce)
{
    Frame frame {};
    // A lone sample of 2 changes only phase between bins, so every power is 2² = 4.
    frame[3] = 2;
    std::latch start(2);
    std::array<int, 2> wrong {};
    auto work = [&](int& mistakes) {
        // Neither thread goes on until both have arrived, so that their constructions overlap.
        start.arrive_and_wait();
        for (int i = 0; i < 300; ++i) {
            RealFft fft;
            const Power power = powerOf(fft, frame);
            mistakes += int(std::count_if(power.begin(), power.end(), [](float p) { return std::abs(p - 4) > 1e-4; }));
        }
    };
    std::thread first(work, std::ref(wrong[0]));
    std::thread second(work, std::ref(wrong[1]));
    first.join();
    second.join();
    EXPECT_EQ(wrong, (std::array<int, 2> {}));
}

} // namespace
