/*
 * Pins down the geometry and shading of the dotted face: seeded random numbers, the curve through
 * control points, the head's surface, the turning pose, the cloud of dots, and the rules that
 * place and colour them. A pose and the shared face go into Maps, whose view, cover, light and
 * seen values the lip dot drawing then uses. Expected numbers are exact where the code promises a
 * fixed result, and toleranced where trigonometry or interpolation comes in.
 */
#include "onboarding/LowerFace.hpp"
#include "platform/layers/Layer.hpp"

#include <gmock/gmock.h>

#include <cmath>

using namespace veltrin;

namespace {

TEST(Mulberry32, firstDrawsOfTheFaceSeed)
{
    Mulberry32 random(LowerFace::seed);
    // The draws come from one generator in sequence, so these three lines depend on their order;
    // an extra call to next() would shift the values after it.
    EXPECT_DOUBLE_EQ(random.next(), 0.844814169453457);
    EXPECT_DOUBLE_EQ(random.next(), 0.9222050192765892);
    EXPECT_DOUBLE_EQ(random.next(), 0.08632612624205649);
}

TEST(Curve, holdsItsEndValuesAndPassesItsControlPoints)
{
    const Curve curve { { 0, 1 }, { 1, 3 }, { 2, 2 } };
    EXPECT_EQ(curve(0), 1);
    // Beyond the first and last points the curve keeps the end value instead of extrapolating: x =
    // −5 gives the value at 0, x = 9 the value at 2.
    EXPECT_EQ(curve(-5), 1);
    EXPECT_EQ(curve(2), 2);
    EXPECT_EQ(curve(9), 2);
    EXPECT_DOUBLE_EQ(curve(1), 3);
    // Middle slope (2 − 1) / 2 = 0.5, first slope the chord 2.
    EXPECT_NEAR(curve(0.5), 0.5 * 1 + 0.125 * 2 + 0.5 * 3 - 0.125 * 0.5, 1e-12);
}

TEST(Curve, ofTwoPointsIsOneSegmentWithTheChordAsBothSlopes)
{
    const Curve line { { 1, 2 }, { 3, 6 } };
    // The chord's slope is (6 − 2) / (3 − 1) = 2. With that slope at both ends the cubic collapses
    // to the straight line, so x = 2.7 gives 5.4.
    for (double x : { 1.0, 1.5, 2.0, 2.7, 3.0 })
        EXPECT_NEAR(line(x), 2 + 2 * (x - 1), 1e-12) << x;
}

TEST(Head, normalsAreUnitAndFaceTheViewer)
{
    for (double y : { -1.1, -0.66, -0.3, 0.2 })
        for (double x : { -0.2, 0.0, 0.15 }) {
            const Vec3 n = Head::normalAt(x, y);
            // The dot product is the squared length, so this checks unit length without a square
            // root.
            EXPECT_NEAR(n.dot(n), 1, 1e-9);
            EXPECT_GT(n.z, 0);
        }
    EXPECT_TRUE(Head::inMouth(0, -0.66));
    // The two misses leave the mouth in different directions: 0.33 past its side, −0.5 above it.
    EXPECT_FALSE(Head::inMouth(0.33, -0.66));
    EXPECT_FALSE(Head::inMouth(0, -0.5));
    EXPECT_EQ(Head::top(-0.8, 0), 1.0);
    EXPECT_EQ(Head::top(0.2, 0), 0.0);
}

TEST(Pose, turnsDuringTheFirstSecondsThenRests)
{
    EXPECT_EQ(Pose(0.0), Pose(-0.2, 0.02, 0.9));
    EXPECT_EQ(Pose(1.4), Pose(-0.44, 0.07, 1));
    EXPECT_EQ(Pose(9.0), Pose(1.4));
    const Pose middle(0.7);
    // The whole turn is 0.24, so an even speed would reach −0.32 at half time; a smaller yaw means
    // more than half the turn is already done.
    EXPECT_LT(middle.yaw, -0.2 - 0.24 / 2); // fast at first
}

// A digest of the cloud's points, rounded so that it is about the cloud.
quint64 digest(const LowerFace& face)
{
    quint64 h = 1469598103934665603ull;
    const auto mix = [&](double v) {
        // Rounding to billionths hides tiny floating-point differences: 0.1234567891 and
        // 0.1234567892 both mix in 123456789. Negative values wrap into the unsigned range in a
        // defined way.
        h ^= quint64(qint64(std::llround(v * 1e9)));
        // Multiplying after each XOR makes the result depend on the order of the values, so a
        // reordered cloud gives another digest even with the same dots.
        h *= 1099511628211ull;
    };
    for (const auto& d : face.skin) {
        mix(d.p.x);
        mix(d.p.y);
        mix(d.p.z);
        mix(d.jaw);
    }
    for (int i : face.shown)
        mix(i);
    return h;
}

TEST(LowerFace, theCloudIsTheSameOnEveryRun)
{
    const LowerFace& face = LowerFace::shared();
    EXPECT_EQ(face.skin.size(), 2167u);
    EXPECT_EQ(face.shown.size(), 2129u);
    // One number stands for the position and jaw weight of the dots and the list of shown indices.
    // A deliberate change to the cloud needs this value, and perhaps the sizes above, taken anew;
    // fade and mark are not part of it.
    EXPECT_EQ(digest(face), 1179195403068887918u);
    EXPECT_EQ(face.surface.size(), 201u * 121u);
    EXPECT_EQ(&face, &LowerFace::shared());
}

TEST(LowerFace, dotsKeepTheirSpacingAndMarksAndJawWeightsFollowTheRules)
{
    const LowerFace& face = LowerFace::shared();
    int marks = 0;
    for (std::size_t i = 0; i < face.skin.size(); ++i) {
        const auto& d = face.skin[i];
        marks += d.mark;
        EXPECT_GT(d.fade, 0.0);
        EXPECT_FALSE(Head::inMouth(d.p.x, d.p.y) && !d.mark);
        if (d.p.y > -0.66) {
            EXPECT_EQ(d.jaw, 0);
        }
        // Comparing each dot with those before it grows with the square of the count, so the first
        // 300 bound the work to at most 44,850 pairs. Marks are exempt as the later dot of a pair,
        // but an earlier mark still counts as a neighbour.
        if (i > 0 && i < 300 && !d.mark) { // a sample of pairs
            for (std::size_t j = 0; j < i; ++j) {
                const Vec3 gap = d.p - face.skin[j].p;
                // 0.000729 is 0.027 squared, so the least spacing is 0.027 units.
                EXPECT_GE(gap.dot(gap), 0.000729);
            }
        }
    }
    EXPECT_EQ(marks, 7);
    EXPECT_TRUE(face.skin.back().mark);
    EXPECT_TRUE(std::is_sorted(face.shown.begin(), face.shown.end()));
    // The final view draws the mouth centre on the anchor, near (136, 100).
    const View view(Pose(9.0), face.anchor);
    // The point must be rotated before it is placed, and takes its depth from the head's surface.
    const QPointF mouth = view.place(view.rotate({ 0, Head::mouthY, Head::z(0, Head::mouthY) }));
    EXPECT_NEAR(mouth.x(), face.anchor.x(), 1e-9);
    EXPECT_NEAR(mouth.y(), face.anchor.y(), 1e-9);
}

TEST(Maps, outsideTheGridIsUncoveredAndOutsideTheLightMapIsLit)
{
    const Maps maps(Pose(9.0), LowerFace::shared());
    EXPECT_EQ(maps.uncovered(QPointF(-10, 100), -5, 1), 1.0);
    EXPECT_EQ(maps.uncovered(QPointF(300, 100), -5, 1), 1.0);
    EXPECT_EQ(maps.uncovered(QPointF(100, 290), -5, 1), 1.0);
    // Deep behind the face's middle: covered.
    const QPointF middle = maps.view().place(maps.view().rotate({ 0, -0.66, 0 }));
    EXPECT_EQ(maps.uncovered(middle, -5, 1), 0.0);
    // Far beyond the light map: lit; far behind the lit surface inside it: shadowed.
    EXPECT_EQ(maps.lit({ 40, 40, 40 }), 1.0);
    // This point lies half a unit from the origin, directly away from the light, so the face
    // stands between them.
    EXPECT_EQ(maps.lit((-0.5) * Maps::light), 0.0);
}

TEST(Maps, lightDirectionsAreUnitAndCrossTheLight)
{
    // The x and z parts alone give 0.8697² + 0.4936² ≈ 1, which leaves next to nothing for y: this
    // axis is level.
    EXPECT_NEAR(Maps::lu().x, 0.8697, 1e-4);
    EXPECT_NEAR(Maps::lu().z, -0.4936, 1e-4);
    EXPECT_NEAR(Maps::lv().x, -0.2574, 1e-4);
    EXPECT_NEAR(Maps::lv().y, 0.8533, 1e-4);
    EXPECT_NEAR(Maps::lv().z, -0.4535, 1e-4);
    EXPECT_NEAR(Maps::lu().dot(Maps::light), 0, 1e-12);
}

TEST(Maps, aDotFacingAwayIsUnseen)
{
    const Maps maps(Pose(9.0), LowerFace::shared());
    const Vec3 p { 0, -0.9, Head::z(0, -0.9) };
    const Vec3 toward = Head::normalAt(0, -0.9);
    EXPECT_GT(maps.look(p, toward, false).seen, 0.5);
    // Normals turned so that, once rotated, they face at most 0.02.
    for (double facing : { 0.0199, 0.0, -0.5 }) {
        const View& view = maps.view();
        // Invert the rotation for the wanted rotated normal (0, √(1 − f²), f).
        const Vec3 r { 0, std::sqrt(1 - facing * facing), facing };
        // The inverse undoes the pitch first and the yaw second, using the transposed rotation.
        // For a facing of 0, r is (0, 1, 0) and n becomes (sy·sp, cp, −cy·sp).
        const double y = view.cp * r.y + view.sp * r.z;
        const double z1 = -view.sp * r.y + view.cp * r.z;
        const Vec3 n { view.cy * r.x - view.sy * z1, y, view.sy * r.x + view.cy * z1 };
        // Checks the inversion itself, so that a mistake in it is not taken for a failure of
        // look().
        EXPECT_NEAR(view.rotate(n).z, facing, 1e-12);
        EXPECT_EQ(maps.look(p, n, false).seen, 0.0) << facing;
    }
}

struct VignetteCase {
    double x, y, value;
};

TEST(Maps, vignetteFadesToTheScenesEdges)
{
    // The cases walk one ramp at a time while the other coordinate stays in the fully visible
    // middle. The left ramp runs from 16 to 42, with 0.5 at 29; the lower one from 208 to 224,
    // with 0.5 at 216.
    const VignetteCase cases[] = { { 136, 140, 1 }, { 16, 140, 0 }, { 42, 140, 1 }, { 29, 140, 0.5 }, { 256, 140, 0 },
        { 230, 140, 1 }, { 136, 16, 0 }, { 136, 38, 1 }, { 136, 27, 0.5 }, { 136, 224, 0 }, { 136, 208, 1 },
        { 136, 216, 0.5 }, { 0, 0, 0 } };
    for (const auto& c : cases)
        EXPECT_NEAR(Maps::vignette(c.x, c.y), c.value, 1e-12) << c.x << ", " << c.y;
}

// A corner's points: its start, the end of its first arm, its control
// point's neighbourhood aside, the start and end of its second arm.
std::vector<QPointF> pointsOf(const QPainterPath& path)
{
    EXPECT_EQ(path.elementCount(), 6); // move, line, cubic (3), line
    // Elements 2 and 3 are the cubic's control points, and element 4 is where the curve ends and
    // the second arm starts.
    return { path.elementAt(0), path.elementAt(1), path.elementAt(4), path.elementAt(5) };
}

TEST(CornerBrackets, standWideWhenOpenAndHugTheBoxWhenClosed)
{
    using ::testing::ElementsAre;
    Box box;
    box.add({ 100, 90 });
    box.add({ 172, 110 });
    // Corners run clockwise from the upper left, and each path is drawn clockwise too, so corner 2
    // is the lower right and starts on its right side.
    const auto open = cornerBrackets(box, 0);
    // L 40, R 232 (96 each way), T 20, B 180 (80), arms of 22.
    EXPECT_THAT(pointsOf(open[0]), ElementsAre(QPointF(40, 42), QPointF(40, 24), QPointF(44, 20), QPointF(62, 20)));
    EXPECT_THAT(
        pointsOf(open[2]), ElementsAre(QPointF(232, 158), QPointF(232, 176), QPointF(228, 180), QPointF(210, 180)));
    const auto closed = cornerBrackets(box, 1);
    // 15 and 12 points of margin, arms of 10.
    EXPECT_THAT(
        pointsOf(closed[1]), ElementsAre(QPointF(177, 78), QPointF(183, 78), QPointF(187, 82), QPointF(187, 88)));
    EXPECT_THAT(
        pointsOf(closed[3]), ElementsAre(QPointF(95, 122), QPointF(89, 122), QPointF(85, 118), QPointF(85, 112)));
    // Near the scene's left edge the open corners keep 18 points inside it.
    Box left;
    left.add({ 40, 100 });
    left.add({ 60, 100 });
    // The box's middle is x = 50, and 50 − 96 = −46 would lie outside the scene, so the edge is
    // held at 18.
    EXPECT_EQ(cornerBrackets(left, 0)[0].elementAt(0).x, 18);
}

TEST(DotRules, skinAndLipDotsScaleFadeAndColour)
{
    auto dot = DotLayer::make(Qt::black);
    EXPECT_EQ(dot->bounds(), QRectF(0, 0, 2, 2));
    drawSkinDot(*dot, { 50, 60, 1, 1, 1, 1 }, 1, true, false);
    EXPECT_NEAR(dot->transform().scaleX, 1.25, 1e-12);
    EXPECT_NEAR(dot->opacity(), 0.9, 1e-12);
    EXPECT_EQ(dot->transform().translationX, 50);
    EXPECT_EQ(dot->transform().translationY, 60);
    drawSkinDot(*dot, { 50, 60, 1, 0, 0, 1 }, 0.005, false, false);
    EXPECT_EQ(dot->opacity(), 0.0); // below 0.01

    const Maps maps(Pose(9.0), LowerFace::shared());
    const LipColours colours { { 0, 0, 0 }, { 200, 100, 0 }, { 100, 200, 50 } };
    // No real colour has negative channels, so the first draw cannot match this starting value.
    Rgb last { -1, -1, -1 };
    const Vec3 p { 0, -0.66, Head::z(0, -0.66) + 0.014 };
    drawLipDot(*dot, maps, p, 2, -1, -0.66, 0, colours, false, last);
    EXPECT_EQ(last, (Rgb { 0, 0, 0 }));
    drawLipDot(*dot, maps, p, 2, -1, -0.66, 1, colours, false, last);
    EXPECT_EQ(last, (Rgb { 200, 100, 0 }));
    drawLipDot(*dot, maps, p, 2, 1, -0.66, 1, colours, false, last);
    // Per channel: 200 − 0.7 × 100 = 130, 100 + 0.7 × 100 = 170 and 0 + 0.7 × 50 = 35.
    EXPECT_EQ(last, (Rgb { 130, 170, 35 })); // 70 % toward the second accent
    EXPECT_EQ(dot->value(u"backgroundColor").value<QColor>(), QColor(130, 170, 35));
    // 0.5 × 255 is 127.5, so the conversion must round up rather than cut off.
    EXPECT_EQ(rgb(QColor::fromRgbF(0.5, 1, 0)), (Rgb { 128, 255, 0 }));
}

} // namespace
