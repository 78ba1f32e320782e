#include "overlay/light/NotchDial.hpp"
#include "overlay/light/NotchMotion.hpp"
#include "overlay/light/NotchValue.hpp"
#include "overlay/light/tests/ManualTicks.hpp"
#include "platform/layers/SpringCurve.hpp"
#include "platform/layers/TimingFunction.hpp"
#include "ui/FrameTicker.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>

using namespace veltrin;

namespace {

using Motion = NotchMotion<1>;

double ease(double p)
{
    return platform::TimingFunction::easeInEaseOut().value(p);
}
double easeOut(double p)
{
    return platform::TimingFunction::easeOut().value(p);
}

// ---- Motion: edge cases and the jumps that stand for durations that cannot animate

struct MotionCase {
    const char* name;
    std::function<void(Motion&)> play; // starts from a motion at rest at 0
    double value; // what the last sample gave
    bool moving; // afterwards
};

class NotchMotionCases : public ::testing::TestWithParam<MotionCase> { };

TEST_P(NotchMotionCases, play)
{
    Motion motion({ 0 });
    GetParam().play(motion);
    EXPECT_NEAR(motion.shown()[0], GetParam().value, 1e-9);
    EXPECT_EQ(motion.isMoving(), GetParam().moving);
}

const double nan = std::numeric_limits<double>::quiet_NaN();
const double infinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(NotchMotion, NotchMotionCases,
    ::testing::Values(MotionCase { "settingTheTargetAgainChangesNothing",
                          [](Motion& m) {
                              m.set({ 0 }, NotchCurve::easeOut(1), 1);
                              m.set({ 0 }, NotchCurve::smooth(1), 1);
                              m.value(1.5);
                          },
                          0, false },
        MotionCase { "anEasedRunSampledBeforeItsStartGivesItsBase",
            [](Motion& m) {
                m.set({ 1 }, NotchCurve::easeInOut(1), 10);
                m.value(9);
            },
            0, true },
        MotionCase { "anEasedRunFollowsItsCurveAndEndsAtStartPlusDuration",
            [](Motion& m) {
                m.set({ 2 }, NotchCurve::easeOut(0.5), 10);
                EXPECT_NEAR(m.value(10.2)[0], 2 * easeOut(0.4), 1e-12);
                m.value(10.5);
            },
            2, false },
        MotionCase {
            "anEasedRunOfDurationZeroJumps", [](Motion& m) { m.set({ 1 }, NotchCurve::easeInOut(0), 10); }, 1, false },
        MotionCase { "aNegativeDurationJumps",
            [](Motion& m) {
                m.set({ 1 }, NotchCurve::easeOut(-1), 10);
                m.value(1e9);
            },
            1, false },
        MotionCase { "aSpringOfPeriodZeroJumpsInsteadOfTurningNaN",
            [](Motion& m) {
                m.set({ 1 }, NotchCurve::smooth(0), 10);
                m.value(10.5);
            },
            1, false },
        MotionCase { "anUndefinedOrEndlessDurationJumps",
            [](Motion& m) {
                m.set({ 1 }, NotchCurve::smooth(nan), 10);
                m.set({ 2 }, NotchCurve::easeOut(infinity), 10);
                m.value(11);
            },
            2, false },
        MotionCase { "twoEasedTargetsBlendAndLeaveTheSecondAsBase",
            [](Motion& m) {
                m.set({ 1 }, NotchCurve::easeInOut(1), 0);
                const double first = m.value(0.5)[0];
                m.set({ 3 }, NotchCurve::easeOut(0.2), 0.6); // starts at the latest sample, 0.5
                const double both = m.value(0.6)[0];
                const double under = ease(0.6); // the first run's value at 0.6
                EXPECT_NEAR(both, under + (3 - under) * easeOut(0.5), 1e-12);
                EXPECT_NEAR(first, ease(0.5), 1e-12);
                m.value(0.71); // the second finished first: every run goes
                EXPECT_FALSE(m.isMoving());
                m.value(2);
            },
            3, false },
        MotionCase { "aJumpInFlightShiftsTheWholeMotion",
            [](Motion& m) {
                m.set({ 1 }, NotchCurve::easeInOut(1), 0);
                const double before = m.value(0.25)[0];
                m.set({ 3 }, std::nullopt, 0.3);
                EXPECT_EQ(m.target()[0], 3);
                EXPECT_NEAR(m.shown()[0], before + 2, 1e-12);
                EXPECT_NEAR(m.value(0.5)[0], 2 + ease(0.5) * 1, 1e-12);
                m.value(1.0);
            },
            3, false },
        MotionCase { "atRestAnyTimeGivesTheBase",
            [](Motion& m) {
                m.set({ 4 }, std::nullopt, 0);
                m.value(-100);
                m.value(1e9);
            },
            4, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NotchMotion, aSpringFollowsTheCriticallyDampedCurve)
{
    for (double duration : { 0.2, 0.3, 0.42, 0.8 }) {
        Motion motion({ 0 });
        motion.set({ 1 }, NotchCurve::smooth(duration), 0);
        const auto reference = platform::SpringCurve::critical(duration);
        double worst = 0;
        for (int frame = 1; frame <= 120; ++frame) {
            const double t = frame / 60.0;
            worst = std::max(worst, std::abs(motion.value(t)[0] - reference.value(t)));
        }
        // Fixed steps of 1/300 s stray from the exact curve by about a third of ω·h.
        EXPECT_LT(worst, 0.35 * (2 * std::numbers::pi / duration) / 300) << duration;
        EXPECT_FALSE(motion.isMoving()) << duration; // two seconds settle every one of these
        EXPECT_EQ(motion.shown()[0], 1) << duration; // and it snaps to its destination
    }
}

TEST(NotchMotion, aSpringRestsOnlyWhenCloseAndSlowInEveryLane)
{
    NotchMotion<2> motion({ 0, 0 });
    motion.set({ 1, 0.0001 }, NotchCurve::smooth(0.3), 0);
    double t = 0;
    std::array<double, 2> last {};
    while (motion.isMoving() && t < 5) {
        t += 1.0 / 300;
        last = motion.value(t);
    }
    EXPECT_FALSE(motion.isMoving());
    // The second lane began within the distance of rest; it waited for the first.
    EXPECT_EQ(last, (std::array<double, 2> { 1, 0.0001 }));
    EXPECT_GT(t, 0.5);
}

TEST(NotchMotion, retargetingALoneSpringKeepsItsVelocity)
{
    Motion motion({ 0 });
    motion.set({ 1 }, NotchCurve::smooth(0.5), 0);
    const double a = motion.value(0.1)[0];
    motion.set({ 2 }, NotchCurve::smooth(0.5), 0.2);
    const double b = motion.value(0.1 + 1.0 / 300)[0];
    // A spring restarted at rest would not have moved within one step of its start.
    Motion restarted({ a });
    restarted.set({ 2 }, NotchCurve::smooth(0.5), 0.1);
    const double c = restarted.value(0.1 + 1.0 / 300)[0];
    EXPECT_GT(b - a, 3 * (c - a));
}

TEST(NotchMotion, aSpringOverEasedRunsStartsFromWhatIsShownAtRest)
{
    Motion motion({ 0 });
    motion.set({ 1 }, NotchCurve::easeOut(1), 0);
    const double shown = motion.value(0.5)[0];
    motion.set({ 0 }, NotchCurve::smooth(0.3), 0.6);
    // Zero velocity: within the first step nothing moves, and the eased run is gone.
    EXPECT_NEAR(motion.value(0.5 + 0.5 / 300)[0], shown, 1e-12);
    for (int i = 1; i < 600; ++i)
        motion.value(0.5 + i / 300.0);
    EXPECT_FALSE(motion.isMoving());
    EXPECT_EQ(motion.shown()[0], 0);
}

TEST(NotchMotion, anEarlierSampleNeitherTurnsTheClockBackNorUnstepsASpring)
{
    Motion spring({ 0 });
    spring.set({ 1 }, NotchCurve::smooth(0.3), 0);
    const double later = spring.value(0.2)[0];
    EXPECT_EQ(spring.value(0.1)[0], later);
    // A new eased run starts at the latest sample, 0.2, not at the earlier one.
    Motion eased({ 0 });
    eased.set({ 1 }, NotchCurve::easeOut(1), 0);
    eased.value(0.6);
    eased.value(0.3);
    eased.set({ 0 }, NotchCurve::easeOut(1), 5);
    const double under = easeOut(0.7);
    EXPECT_NEAR(eased.value(0.7)[0], under + (0 - under) * easeOut(0.1), 1e-12);
}

// ---- Dial

TEST(NotchDial, turnsAndRampsContinuously)
{
    NotchDial dial = NotchDial::at(10);
    EXPECT_NEAR(dial.turned(11), 0.85, 1e-12);

    dial.listen(true, 11);
    const NotchDial once = dial;
    dial.listen(true, 11.1);
    EXPECT_EQ(dial, once); // listening set twice changes nothing

    const double before = dial.turned(11.2 - 1e-9);
    dial.listen(false, 11.2);
    EXPECT_NEAR(dial.was, (0.85 + 0.12) / 2, 1e-12); // halfway down the ramp: 0.485
    EXPECT_EQ(dial.since, 11.2);
    EXPECT_NEAR(dial.turned(11.2), before, 1e-8);
    // After the ramp it turns at the full speed again.
    EXPECT_NEAR(dial.turned(13) - dial.turned(12), 0.85, 1e-12);
    // A frame older than the change extrapolates the ramp, a little behind the phase.
    EXPECT_LT(dial.turned(11.19), dial.phase);
    EXPECT_NEAR(dial.turned(11.19), dial.phase - 0.485 * 0.01 + (0.85 - 0.485) * 0.0001 / 0.8, 1e-12);
}

// ---- A view's value moves with the painter's motion

using veltrin::testing::ManualTicks;

TEST(NotchValue, movesAsThePaintersMotionAtTheSameTimes)
{
    ManualTicks ticks;
    NotchValue value(ticks);
    Motion reference({ 0 });
    value.set(1, NotchCurve::smooth(0.42));
    ASSERT_TRUE(ticks.running());
    double t = 50;
    reference.set({ 1 }, NotchCurve::smooth(0.42), t);
    bool halfway = false;
    while (ticks.running()) {
        ticks.fire(t); // the value invalidates its link from inside the call
        EXPECT_EQ(value.value(), reference.value(t)[0]) << t;
        if (!halfway && t > 50.1) {
            halfway = true;
            value.set(0.25, NotchCurve::easeInOut(0.8));
            reference.set({ 0.25 }, NotchCurve::easeInOut(0.8), t + 1.0 / 60);
        }
        t += 1.0 / 60;
        ASSERT_LT(t, 60);
    }
    EXPECT_EQ(value.value(), 0.25);
    EXPECT_FALSE(reference.isMoving());
}

} // namespace
