/*
 * Checks how a Face is picked out of a 468-point mesh and how MouthMotion turns a sequence of
 * faces into three activity bands. The Face tests use meshes whose coordinates reveal the point
 * index or fix the distance between the eyes, and compare that distance with a fifth of the face
 * width. The motion tests feed timed faces, or gaps without one, to a fresh MouthMotion and check
 * the bands after the last frame. Frame order matters there, because each reading depends on the
 * face, time and bands left by the ones before.
 */
#include "lipreading/Face.hpp"
#include "lipreading/MouthMotion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace veltrin;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Mesh point i at (i, 2i), so each point shows where it came from.
std::vector<QPointF> numbered()
{
    std::vector<QPointF> mesh;
    for (int i = 0; i < 468; ++i)
        mesh.emplace_back(i, 2 * i);
    return mesh;
}

// Every point at the origin but the eyes: the first at x = 96, the second at
// x = 96 + span (sixths of both are exact).
std::vector<QPointF> eyesApart(double span)
{
    std::vector<QPointF> mesh(468);
    // Six equal points per eye put each centroid exactly on them, so the distance between the eyes
    // is the given span without rounding error.
    for (const int index : { 33, 160, 158, 133, 153, 144 })
        mesh[index] = QPointF(96, 0);
    for (const int index : { 362, 385, 387, 263, 373, 380 })
        mesh[index] = QPointF(96 + span, 0);
    return mesh;
}

TEST(Face, takesTheLipsInTheirOrderAndTheSpanBetweenTheEyeCentroids)
{
    // The eyes are about 510 apart here, far beyond a fifth of the width 200, so the face is not
    // refused.
    const std::optional<Face> face = Face::make(numbered(), 200);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->lips[0], QPointF(61, 122));
    EXPECT_EQ(face->lips[3], QPointF(0, 0));
    EXPECT_EQ(face->lips[6], QPointF(291, 582));
    EXPECT_EQ(face->lips[11], QPointF(181, 362));
    EXPECT_EQ(face->lips[12], QPointF(78, 156));
    EXPECT_EQ(face->lips[19], QPointF(87, 174));
    // Centroids at x 781 / 6 and 2150 / 6, y twice those.
    EXPECT_NEAR(face->eyeSpan, (2150 - 781) / 6.0 * std::sqrt(5.0), 1e-9);
}

struct Faceless {
    std::string name;
    std::vector<QPointF> mesh;
    double faceWidth;
};

// Eyes 60 apart on a face 300 wide are exactly a fifth, which is already too close. The cases of
// width 100 need just 20, so what refuses them is their point count or their NaN.
class NoFace : public ::testing::TestWithParam<Faceless> { };

TEST_P(NoFace, isMade)
{
    EXPECT_FALSE(Face::make(GetParam().mesh, GetParam().faceWidth));
}

INSTANTIATE_TEST_SUITE_P(Face, NoFace,
    ::testing::Values(Faceless { "from467Points",
                          [] {
                              auto mesh = eyesApart(60);
                              mesh.pop_back();
                              return mesh;
                          }(),
                          100 },
        Faceless { "from469Points",
            [] {
                auto mesh = eyesApart(60);
                mesh.emplace_back();
                return mesh;
            }(),
            100 },
        Faceless { "withEyesAFifthOfTheFaceApart", eyesApart(60), 300 },
        Faceless { "withEyesCloser", eyesApart(59), 300 }, Faceless { "forAFaceWidthThatIsNaN", eyesApart(60), nan },
        Faceless { "withAnEyeThatIsNaN", eyesApart(nan), 100 },
        Faceless { "withALipPointThatIsNaN",
            [] {
                auto mesh = eyesApart(60);
                mesh[14] = QPointF(0, nan);
                return mesh;
            }(),
            100 }),
    [](const ::testing::TestParamInfo<Faceless>& info) { return info.param.name; });

// The other side of the same limit: 60.001 is more than 300 / 5, so the comparison is strict.
TEST(Face, isMadeWithEyesJustMoreThanAFifthApart)
{
    EXPECT_TRUE(Face::make(eyesApart(60.001), 300));
}

// A mouth in units where u = 1: eyes 88 / 1.62087 apart. `open` moves the
// lower inner lip (and so the lower lip's middle) down; `wide` moves the
// second corner right.
Face mouth(double open, double wide = 0)
{
    // Points not set below stay at the origin, as a QPointF starts at zero.
    Face face;
    face.eyeSpan = 88 / 1.62087;
    for (const int lower : { 17, 18, 19 })
        face.lips[lower] = QPointF(0, open);
    face.lips[6] = QPointF(wide, 0);
    return face;
}

// One input to MouthMotion::read: a face, or none where it was lost, and its time in seconds.
struct Frame {
    std::optional<Face> face;
    double time;
};

// The bands are those expected after the last frame, in the order opening, width, thickness.
struct Reading {
    std::string name;
    std::vector<Frame> frames;
    ActivityBands::Bands bands;
};

class Motion : public ::testing::TestWithParam<Reading> { };

// Both targets given below fit v² / (1 + v²): 1 gives 1/2 and 2 gives 4/5. From silence, one step
// of 0.04 s covers half the way, to 0.25 and 0.4. A still mouth then leaves 80 %, 0.2 and 0.32. A
// lost face for 0.08 s counts as two such steps and leaves 0.8² = 0.64, so 0.16 and 0.256.
TEST_P(Motion, easesTowardsTheSquashedChange)
{
    // One object serves the whole sequence, since it carries the previous face and the bands from
    // frame to frame.
    MouthMotion motion;
    ActivityBands::Bands bands = ActivityBands::silence;
    // A frame whose time does not advance is dropped whole: mouth(9) at 1.04 neither moves the
    // bands nor becomes the face that the next one is compared with. After a long gap or a lost
    // face, the new face moves nothing but does become that reference.
    for (const Frame& frame : GetParam().frames)
        bands = motion.read(frame.face, frame.time);
    for (std::size_t band = 0; band < bands.size(); ++band)
        EXPECT_NEAR(bands[band], GetParam().bands[band], 1e-12) << "band " << band;
    // The getter must agree exactly with the last reading returned.
    EXPECT_EQ(motion.bands(), bands);
}

// Opening the inner lips by 1.2 in 0.04 s: opening changes by 0.6 (v = 1,
// target 1/2) and thickness by 0.6 (v = 2, target 4/5); a rising band closes
// half its distance per 0.04 s, a falling one keeps 80 % of it.
INSTANTIATE_TEST_SUITE_P(MouthMotion, Motion,
    ::testing::Values(Reading { "theFirstFaceIsStill", { { mouth(5), 3.0 } }, { 0, 0, 0 } },
        Reading { "oneFrameOfOpening", { { mouth(0), 1.0 }, { mouth(1.2), 1.04 } }, { 0.25, 0, 0.4 } },
        Reading { "widening", { { mouth(0), 1.0 }, { mouth(0, 0.8), 1.04 } }, { 0, 0.25, 0 } },
        Reading { "stillAfterOpeningFalls", { { mouth(0), 1.0 }, { mouth(1.2), 1.04 }, { mouth(1.2), 1.08 } },
            { 0.2, 0, 0.32 } },
        Reading { "theFaceGoneFallsBy64PercentOver80ms",
            { { mouth(0), 1.0 }, { mouth(1.2), 1.04 }, { std::nullopt, 1.12 } }, { 0.16, 0, 0.256 } },
        Reading { "framesAQuarterSecondApartCarryNoMotion", { { mouth(0), 1.0 }, { mouth(1.2), 1.25 } }, { 0, 0, 0 } },
        Reading { "aQuarterSecondGapStillKeepsTheMeasure",
            { { mouth(0), 1.0 }, { mouth(1.2), 1.25 }, { mouth(1.2), 1.29 } }, { 0, 0, 0 } },
        Reading { "aRepeatedTimeChangesNothing",
            { { mouth(0), 1.0 }, { mouth(1.2), 1.04 }, { mouth(9), 1.04 }, { mouth(1.2), 1.08 } }, { 0.2, 0, 0.32 } },
        Reading { "anEarlierTimeChangesNothing", { { mouth(0), 1.0 }, { mouth(1.2), 1.04 }, { mouth(9), 0.5 } },
            { 0.25, 0, 0.4 } },
        Reading { "motionResumesOnlyOnTheSecondFrameBack",
            { { mouth(0), 1.0 }, { std::nullopt, 1.04 }, { mouth(1.2), 1.08 } }, { 0, 0, 0 } },
        Reading { "aFaceWithoutEyeSpanIsNoMeasure",
            { { mouth(0), 1.0 },
                { [] {
                     Face face = mouth(1.2);
                     // A zero eye span leaves nothing to scale the lips by, so this frame acts
                     // like a lost face and the next one has no predecessor to differ from.
                     face.eyeSpan = 0;
                     return face;
                 }(),
                    1.04 },
                { mouth(1.2), 1.08 } },
            { 0, 0, 0 } }),
    [](const ::testing::TestParamInfo<Reading>& info) { return info.param.name; });

} // namespace
