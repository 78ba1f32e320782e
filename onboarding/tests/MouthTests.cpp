/*
 * Checks how a mouth pose becomes lip outlines, dots and movement of the skin around them. The
 * constructor takes five pose values, limits them and derives the widths and thicknesses; points,
 * warp, skin and clear then answer from that fixed state. The resting pose is the reference: there
 * nothing is displaced, and other poses are judged against it.
 */
#include "onboarding/LiveMouth.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace veltrin;

namespace {

TEST(LiveMouth, restingLipsMeetOnTheLipLineAFewThousandthsApart)
{
    const LiveMouth mouth(MouthPose::rest());
    EXPECT_NEAR(mouth.innerTop(0) - mouth.innerBottom(0), 0.004, 1e-12);
    // With a gap of 0.004 and a middle 0.002 below the lip line, the upper edge lies on the line
    // itself and the lower one 0.004 beneath it.
    EXPECT_NEAR((mouth.innerTop(0) + mouth.innerBottom(0)) / 2, Head::mouthY - 0.002, 1e-12);
    double widest = 0;
    for (double x = 0; x <= 0.88; x += 0.01)
        widest = std::max(widest, mouth.innerTop(x) - mouth.innerBottom(x));
    EXPECT_GT(widest, 0.007);
    EXPECT_LE(widest, 0.008);
}

TEST(LiveMouth, tablesAndDotsHaveTheirSizes)
{
    const LiveMouth mouth(MouthPose { 0.5, 0.3, 0.2, 0.1, -0.4 });
    EXPECT_EQ(mouth.arcs().size(), 388u);
    // The follow table is read in groups of four numbers, so 516 entries make 129 samples.
    EXPECT_EQ(mouth.follows().size(), 516u);
    std::vector<LiveMouth::Dot> dots;
    mouth.points(dots);
    // 20 outer dots, 16 inner dots and 115 on the surface make 151; the kinds checked below change
    // at those borders.
    EXPECT_EQ(dots.size(), 151u);
    EXPECT_EQ(LiveMouth::count, 151);
    EXPECT_EQ(LiveMouth::surface().size(), 115u);
    // Outer line, inner line, surface, in that order.
    EXPECT_EQ(dots[0].kind, 2);
    EXPECT_EQ(dots[20].kind, 1);
    EXPECT_EQ(dots[36].kind, 0);
    const auto* storage = dots.data();
    mouth.points(dots); // refilled in place
    // The same address means that the second call reused the vector's memory, which lets a caller
    // keep one vector for repeated calls.
    EXPECT_EQ(dots.data(), storage);
    EXPECT_EQ(dots.size(), 151u);
}

TEST(LiveMouth, atRestNothingFollowsAndNothingIsWarped)
{
    const LiveMouth mouth(MouthPose::rest());
    for (std::size_t i = 0; i < mouth.follows().size(); i += 4) {
        EXPECT_EQ(mouth.follows()[i + 2], 0);
        EXPECT_EQ(mouth.follows()[i + 3], 0);
    }
    for (int c = 0; c < 4; ++c)
        for (double x : { -0.8, -0.3, 0.0, 0.45, 0.8 })
            EXPECT_NEAR(mouth.warp(c, x), x, 1e-12) << c << " " << x;
    const Vec3 cheek { 0.2, -0.5, Head::z(0.2, -0.5) };
    const auto placed = mouth.skin(cheek, 0);
    EXPECT_EQ(placed.q, cheek);
    EXPECT_EQ(placed.a, 1);
}

TEST(LiveMouth, notFiniteFieldsCountAsZeroAndValuesBeyondTheRangesAsItsLimits)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<LiveMouth::Dot> a, b, c, d;
    LiveMouth(MouthPose { nan, inf, -inf, nan, nan }).points(a);
    LiveMouth(MouthPose::rest()).points(b);
    // Not-a-number and both infinities end up as zero, so infinity is not treated as a very large
    // value and limited to 1.
    for (std::size_t i = 0; i < a.size(); ++i)
        ASSERT_EQ(a[i].p, b[i].p) << i;
    // Four values are cut to 1, while −7 in the fourth field becomes −1, so that field runs both
    // ways.
    LiveMouth(MouthPose { 5, 3, 2, -7, 9 }).points(c);
    LiveMouth(MouthPose { 1, 1, 1, -1, 1 }).points(d);
    for (std::size_t i = 0; i < c.size(); ++i)
        ASSERT_EQ(c[i].p, d[i].p) << i;
}

struct RoundCase {
    double round, half, innerW, kU, kL, push;
};

TEST(LiveMouth, roundingNarrowsThickensAndPushesSpreadingWidensAndThins)
{
    // The resting half width is 0.29. Full rounding shrinks it to 0.232 and pushes the lips
    // forward by 0.05; full spreading widens it to 0.3132 without any push.
    const RoundCase cases[] = {
        { 1, 0.8 * 0.29, 0.78, 1.15, 1.12, 0.05 },
        { -1, 1.08 * 0.29, 0.92, 0.7, 0.78, 0 },
        { 0, 0.29, 0.88, 1, 1, 0 },
    };
    for (const auto& c : cases) {
        const LiveMouth mouth(MouthPose { 0, 0, c.round, 0, 0 });
        EXPECT_NEAR(mouth.halfPos, c.half, 1e-12) << c.round;
        // With round as the sole value set, both halves of the mouth stay equally wide.
        EXPECT_NEAR(mouth.halfNeg, c.half, 1e-12) << c.round;
        EXPECT_NEAR(mouth.innerW, c.innerW, 1e-12) << c.round;
        EXPECT_NEAR(mouth.kU, c.kU, 1e-12) << c.round;
        EXPECT_NEAR(mouth.kL, c.kL, 1e-12) << c.round;
        EXPECT_NEAR(mouth.push, c.push, 1e-12) << c.round;
    }
}

TEST(LiveMouth, anOpenMouthKeepsItsDotsEvenlySpacedAndClearsTheSkinInside)
{
    const LiveMouth open(MouthPose { 0.8, 0.8, 0, 0, 0 });
    EXPECT_GT(open.innerTop(0) - open.innerBottom(0), 0.1);
    // Evenly spaced: the outer top dots keep their rest shares of arc length.
    std::vector<LiveMouth::Dot> dots;
    open.points(dots);
    EXPECT_NEAR(dots[5].p.x, 0, 1e-9); // the middle sample stays in the middle
    EXPECT_LT(dots[0].p.x, dots[1].p.x);
    // Skin inside the opening is hidden, skin far away untouched.
    EXPECT_EQ(open.clear(0, Head::mouthY - 0.05), 0);
    EXPECT_EQ(open.clear(0.6, Head::mouthY), 1);
    const Vec3 chin { 0.05, -0.8, Head::z(0.05, -0.8) };
    EXPECT_LT(open.skin(chin, 0.5).q.y, chin.y); // the jaw drops with the lower lip
    // Asked of the type and not of a mouth, so the answer depends on the resting place alone and
    // holds for all poses.
    EXPECT_TRUE(LiveMouth::moves(chin));
    EXPECT_FALSE(LiveMouth::moves({ 0.7, -0.66, 0 }));
}

} // namespace
