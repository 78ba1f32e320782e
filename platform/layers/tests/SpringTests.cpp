/*
 * Checks the closed-form spring curve against a numerical integration of the same motion, and the
 * timing curve against fixed points. Each spring in one shared table runs through two
 * parameterised tests: one compares positions over time, the other checks that the reported
 * settling duration is neither too short nor much too long. Plain tests cover parameter conversion
 * and the values at and beyond the ends.
 */
#include "platform/layers/SpringCurve.hpp"
#include "platform/layers/TimingFunction.hpp"

#include <gmock/gmock.h>

#include <cmath>

using namespace veltrin::platform;

namespace {

// The obviously correct reference: integrate m·x'' = −k·(x − 1) − c·x' with
// small Runge–Kutta steps.
double integrated(const SpringCurve& s, double until)
{
    double x = 0.0;
    double v = s.initialVelocity;
    constexpr double h = 1e-4;
    auto accel = [&](double x, double v) { return (-s.stiffness * (x - 1.0) - s.damping * v) / s.mass; };
    // Half a step of slack keeps rounding in the summed t from adding a step: until = 0.05 takes
    // 500.
    for (double t = 0; t < until - h / 2; t += h) {
        const double k1x = v, k1v = accel(x, v);
        const double k2x = v + h / 2 * k1v, k2v = accel(x + h / 2 * k1x, v + h / 2 * k1v);
        const double k3x = v + h / 2 * k2v, k3v = accel(x + h / 2 * k2x, v + h / 2 * k2v);
        const double k4x = v + h * k3v, k4v = accel(x + h * k3x, v + h * k3v);
        x += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        v += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    return x;
}

struct SpringCase {
    const char* name;
    SpringCurve spring;
};

class SpringClosedForm : public ::testing::TestWithParam<SpringCase> { };

TEST_P(SpringClosedForm, matchesTheIntegratedMotion)
{
    const auto& s = GetParam().spring;
    for (double t : { 0.05, 0.1, 0.2, 0.35, 0.5, 0.8, 1.2 })
        EXPECT_NEAR(s.value(t), integrated(s, t), 1e-6) << "at " << t;
}

TEST_P(SpringClosedForm, staysSettledAfterItsSettlingDuration)
{
    const auto& s = GetParam().spring;
    const double settle = s.settlingDuration();
    ASSERT_GT(settle, 0.0);
    // An underdamped spring can swing back out of the 0.001 band, so five seconds are sampled, not
    // one point.
    for (double t = settle; t < settle + 5.0; t += 0.0005)
        ASSERT_LT(std::abs(1.0 - s.value(t)), 0.001) << "at " << t;
    // Just before settling the error must still be about 0.001, so an overlong duration fails.
    EXPECT_GE(std::abs(1.0 - s.value(settle - 0.002)), 0.001 * 0.9);
}

// Damping is judged against 2·sqrt(stiffness·mass): "under" has 17 against about 27.6, "over" 40
// against 20.
const SpringCase springCases[] = {
    { "under", { 1.0, 190.0, 17.0, 0.0 } },
    { "underWithVelocity", { 1.0, 100.0, 5.0, 4.0 } },
    { "heavy", { 2.5, 300.0, 20.0, 0.0 } },
    { "critical", SpringCurve::critical(0.4) },
    { "over", { 1.0, 100.0, 40.0, -2.0 } },
};

INSTANTIATE_TEST_SUITE_P(Layers, SpringClosedForm, ::testing::ValuesIn(springCases),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpringCurve, responseAndDampingFractionConvert)
{
    // With mass 1, stiffness is (2π / 0.5)² ≈ 157.91 and damping 2 · 0.8 · 2π / 0.5 ≈ 20.11.
    const auto a = SpringCurve::fromResponse(0.5, 0.8);
    EXPECT_NEAR(a.stiffness, 157.91, 0.005);
    EXPECT_NEAR(a.damping, 20.11, 0.005);
    const auto b = SpringCurve::fromResponse(0.24, 0.85);
    EXPECT_NEAR(b.stiffness, 685.39, 0.005);
    EXPECT_NEAR(b.damping, 44.51, 0.005);
}

TEST(SpringCurve, startsAtZero)
{
    EXPECT_EQ(SpringCurve {}.value(0.0), 0.0);
    EXPECT_EQ(SpringCurve {}.value(-1.0), 0.0);
}

TEST(TimingFunction, sweepCurveMatchesItsKnownPoints)
{
    const TimingFunction sweep(0.45, 0.05, 0.35, 1.0);
    EXPECT_NEAR(sweep.value(0.1), 0.029, 0.0005);
    EXPECT_NEAR(sweep.value(0.5), 0.668, 0.0005);
    EXPECT_NEAR(sweep.value(0.75), 0.94, 0.0005);
    // The ends must be exact, and input past 1 holds at 1.
    EXPECT_EQ(sweep.value(0.0), 0.0);
    EXPECT_EQ(sweep.value(1.0), 1.0);
    EXPECT_EQ(sweep.value(2.0), 1.0);
}

} // namespace
