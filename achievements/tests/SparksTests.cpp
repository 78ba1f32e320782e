// Sparks: the eighteen dots in their colour order, their presentation at
// injected media times (nothing before the delay, the ends 34 to 68 points
// out at a quarter size and clear), the draws each dot takes, and the holder
// leaving 1.5 s later on the continuous clock, also out of a released layer.

#include "achievements/Later.hpp"
#include "achievements/Sparks.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "platform/ui/NamedColors.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

namespace veltrin {
namespace {

using platform::NamedColor;
using platform::namedColor;
using testing::FakeClock;
using testing::ManualMediaClock;
using testing::UseFakeClock;

struct SparksTest : ::testing::Test {
    // Every burst's removal runs before the clock goes.
    ~SparksTest() override
    {
        testing::drainEvents();
        clock.advance(std::chrono::seconds(2));
        testing::drainEvents();
    }

    // Draws cycle through the low end, the middle and the high end.
    Sparks::Uniform uniform = [this](double low, double high) {
        draws.append({ low, high });
        const double fraction = (draws.size() % 3) * 0.5;
        return low + (high - low) * fraction;
    };

    ManualMediaClock media { 50 };
    FakeClock clock;
    UseFakeClock useClock { clock };
    QList<std::pair<double, double>> draws;
    Palette palette { false, QColor(0x0a, 0x84, 0xff), 2 };
    std::shared_ptr<platform::Layer> root = platform::Layer::make();
};

TEST_F(SparksTest, throwsEighteenDotsInTheAccentYellowOrangePinkOrder)
{
    const auto holder = Sparks::throwing({ 30, 40 }, *root, palette, uniform);
    ASSERT_EQ(root->sublayers().size(), 1u);
    EXPECT_EQ(holder->position(), QPointF(30, 40));
    ASSERT_EQ(holder->sublayers().size(), 18u);
    const QColor order[] = { palette.accent, namedColor(NamedColor::yellow, false),
        namedColor(NamedColor::orange, false), namedColor(NamedColor::pink, false) };
    for (size_t i = 0; i < 18; ++i)
        EXPECT_EQ(holder->sublayers()[i]->value(u"backgroundColor").value<QColor>(), order[i % 4]) << i;
    // Four draws a dot: jitter, distance, diameter, duration.
    ASSERT_EQ(draws.size(), 72);
    for (qsizetype i = 0; i < 72; i += 4) {
        EXPECT_EQ(draws[i], std::make_pair(0.0, 0.35));
        EXPECT_EQ(draws[i + 1], std::make_pair(34.0, 68.0));
        EXPECT_EQ(draws[i + 2], std::make_pair(3.0, 6.5));
        EXPECT_EQ(draws[i + 3], std::make_pair(0.65, 1.05));
    }
}

TEST_F(SparksTest, showsNothingBeforeItsDelayAndEndsOutwardSmallAndClear)
{
    const auto holder = Sparks::throwing({ 0, 0 }, *root, palette, Sparks::systemUniform());
    for (size_t i = 0; i < 18; ++i) {
        const platform::Layer& dot = *holder->sublayers()[i];
        const double diameter = dot.bounds().width();
        EXPECT_GE(diameter, 3);
        EXPECT_LE(diameter, 6.5);
        EXPECT_EQ(dot.value(u"cornerRadius").toDouble(), diameter / 2);
        EXPECT_EQ(dot.presentationValue(u"opacity", 50).toDouble(), 0) << i;
        EXPECT_EQ(dot.presentationValue(u"opacity", 50.2599).toDouble(), 0) << i;
        EXPECT_GT(dot.presentationValue(u"opacity", 50.27).toDouble(), 0.9) << i;
        for (const double t : { 50.0 + 1.31, 50.0 + 1.49 }) {
            const QPointF end = dot.presentationValue(u"position", t).toPointF();
            const double distance = std::hypot(end.x(), end.y());
            EXPECT_GE(distance, 34 - 1e-9) << i;
            EXPECT_LE(distance, 68 + 1e-9) << i;
            EXPECT_NEAR(dot.presentationValue(u"transform.scale", t).toDouble(), 0.25, 1e-9) << i;
            EXPECT_EQ(dot.presentationValue(u"opacity", t).toDouble(), 0) << i;
        }
        // Each ray stays within 0.35 radians past its even share of the turn.
        const QPointF end = dot.presentationValue(u"position", 52).toPointF();
        double turn = std::atan2(end.y(), end.x()) - double(i) / 18 * 2 * M_PI;
        while (turn < -1e-9)
            turn += 2 * M_PI;
        EXPECT_LE(turn, 0.35 + 1e-9) << i;
    }
}

TEST_F(SparksTest, removesItsHolderAfterOneAndAHalfSecondsEvenFromAReleasedLayer)
{
    const auto holder = Sparks::throwing({ 0, 0 }, *root, palette, uniform);
    std::weak_ptr<platform::Layer> gone;
    {
        auto other = platform::Layer::make();
        Sparks::throwing({ 0, 0 }, *other, palette, uniform);
        gone = other->sublayers().front();
    }
    testing::drainEvents();
    ASSERT_TRUE(testing::waitUntil([&] { return clock.sleepers() == 2; }));
    clock.advance(std::chrono::milliseconds(1499));
    testing::drainEvents();
    EXPECT_EQ(holder->superlayer(), root.get());
    clock.advance(std::chrono::milliseconds(1));
    ASSERT_TRUE(testing::waitUntil([&] { return root->sublayers().empty() && gone.expired(); }));
    EXPECT_EQ(holder->superlayer(), nullptr);
}

} // namespace
} // namespace veltrin
