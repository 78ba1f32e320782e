/*
 * Checks the layers of a progress capsule and the animation of its fill, on a media clock that
 * moves only when a test sets it. The fixture starts each test at 50 s with a 40 by 4 capsule in
 * the light appearance. The tests compare the bar's model value, which takes the target at once,
 * with its presentation value, the width on screen at a given time.
 */
#include "onboarding/FillCapsule.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/NamedColors.hpp"

#include <gmock/gmock.h>

using namespace veltrin;
using veltrin::testing::ManualMediaClock;

namespace {

// Takes the time as an argument, so a test can look ahead in an animation without moving the
// clock.
double barWidthAt(const FillCapsule& capsule, double t)
{
    return capsule.bar().presentationValue(u"bounds", t).toRectF().width();
}

struct Capsule : ::testing::Test {
    ManualMediaClock clock { 50.0 };
    platform::Appearance appearance;
    // Built from the appearance above, which therefore has to be declared first.
    FillCapsule capsule { appearance };
    Capsule()
    {
        appearance.setChoice(false);
        capsule.setSize(QSizeF(40, 4));
    }
};

TEST_F(Capsule, layersAreTheTrackThenTheBarAnchoredAtItsLeftEdge)
{
    EXPECT_EQ(capsule.track().frame(), QRectF(0, 0, 40, 4));
    // With the anchor at the middle of the left edge, a change of width moves only the right end.
    EXPECT_EQ(capsule.bar().anchorPoint(), QPointF(0, 0.5));
    EXPECT_EQ(capsule.bar().position(), QPointF(0, 2));
    EXPECT_EQ(capsule.bar().bounds(), QRectF(0, 0, 0, 4));
    QColor label = platform::namedColor(platform::NamedColor::label, false);
    EXPECT_NEAR(capsule.track().value(u"backgroundColor").value<QColor>().alphaF(), label.alphaF() * 0.16, 1e-3);
}

TEST_F(Capsule, steadyFillGrowsLinearlyFromTheCurrentWidth)
{
    capsule.show(0.5, 3, true, Qt::red);
    EXPECT_EQ(capsule.bar().bounds().width(), 20); // the model value is the target
    EXPECT_NEAR(barWidthAt(capsule, 50.0), 0, 1e-9);
    // 20 wide over 3 s: after 0.75 s a quarter is filled, 5.
    EXPECT_NEAR(barWidthAt(capsule, 50.75), 5, 1e-6);
    EXPECT_NEAR(barWidthAt(capsule, 51.5), 10, 1e-6);
    EXPECT_NEAR(barWidthAt(capsule, 53.0), 20, 1e-6);
    EXPECT_EQ(capsule.bar().value(u"backgroundColor").value<QColor>(), QColor(Qt::red));

    // A new target mid-fill continues from the on-screen width.
    clock.set(51.5);
    capsule.show(1.0, 1, false, Qt::red);
    EXPECT_NEAR(barWidthAt(capsule, 51.5), 10, 1e-6);
    // From 10 to 40 in 1 s, so halfway is 10 + 30 / 2 = 25. Starting from the model width of 20
    // would make the bar jump.
    EXPECT_NEAR(barWidthAt(capsule, 52.0), 25, 1e-6); // ease-in-ease-out is symmetric
    EXPECT_NEAR(barWidthAt(capsule, 52.5), 40, 1e-6);
}

TEST_F(Capsule, aNewAccentRepaintsWithoutAnimating)
{
    capsule.show(0.5, 0, false, Qt::red);
    capsule.show(0.5, 3, true, Qt::blue);
    // The fraction is unchanged, so even a duration of 3 s starts no animation and the colour
    // changes at once.
    EXPECT_EQ(capsule.bar().animationCount(), 0);
    EXPECT_EQ(capsule.bar().value(u"backgroundColor").value<QColor>(), QColor(Qt::blue));
    EXPECT_EQ(capsule.bar().bounds().width(), 20);
}

TEST_F(Capsule, durationZeroJumps)
{
    capsule.show(0.25, 0, false, Qt::red);
    EXPECT_EQ(capsule.bar().animationCount(), 0);
    EXPECT_NEAR(barWidthAt(capsule, 50.0), 10, 1e-9);
}

TEST_F(Capsule, aResizeCancelsTheFillAndShowsTheStoredFraction)
{
    capsule.show(0.5, 3, true, Qt::red);
    // Makes sure a fill is running, or the check after the resize would prove nothing.
    ASSERT_NE(capsule.bar().animation(QStringLiteral("fill")), nullptr);
    capsule.setSize(QSizeF(80, 6));
    EXPECT_EQ(capsule.bar().animation(QStringLiteral("fill")), nullptr);
    // Half of the new width of 80, without another call to show.
    EXPECT_EQ(capsule.bar().bounds(), QRectF(0, 0, 40, 6));
    EXPECT_EQ(capsule.bar().position(), QPointF(0, 3));
    EXPECT_EQ(capsule.track().frame(), QRectF(0, 0, 80, 6));
}

TEST_F(Capsule, theDarkAppearanceRepaintsTheTrack)
{
    // Only the appearance changes here; the track has to follow it by itself.
    appearance.setChoice(true);
    const QColor label = platform::namedColor(platform::NamedColor::label, true).toRgb();
    const QColor track = capsule.track().value(u"backgroundColor").value<QColor>();
    EXPECT_NEAR(track.redF(), label.redF(), 1e-3);
    EXPECT_NEAR(track.alphaF(), label.alphaF() * 0.16, 1e-3);
}

} // namespace
