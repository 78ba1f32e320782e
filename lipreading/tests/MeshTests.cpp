/*
 * Checks how a face patch is cut from a frame into the mesh model's 192 × 192 × 3 input, and how
 * the model's answer is mapped back to points. The sampling tests build an image whose colours
 * follow from the pixel coordinates, cut it and compare the result with values recomputed from
 * those coordinates. The model tests put a scripted FaceMesh into a bundle, load a Mesh and call
 * find or findWithDepth, so landmarks and presence are known beforehand. The script must be in the
 * bundle before Mesh::load runs, as load takes no argument that could carry it.
 */
#include "lipreading/Mesh.hpp"
#include "lipreading/Sampling.hpp"

#include "FaceModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <string>

using namespace veltrin;
using veltrin::testing::ModelBundle;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Mixes both coordinates into each channel with different factors, so a patch that is shifted by a
// pixel, mirrored or transposed shows other colours. expected() recomputes this formula instead of
// reading the image, so an image compared with it must come from patterned().
QRgb pattern(int x, int y)
{
    return qRgb((x * 7 + y) % 256, (x + y * 3) % 256, (x * 5 + y * 11) % 256);
}

QImage patterned(int width, int height)
{
    QImage image = veltrin::testing::picture(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, pattern(x, y));
    return image;
}

// Rounds from double to half precision in one step; widening the result to float is exact, as a
// float holds every half-precision value.
float half(double value)
{
    return float(static_cast<_Float16>(value));
}

// R, G, B / 255 of a frame pixel in half precision, 0 outside the frame.
std::array<float, 3> expected(const QImage& image, double x, double y)
{
    // Takes the nearest pixel. The image itself serves just for its bounds.
    const int column = int(std::lround(x));
    const int row = int(std::lround(y));
    if (!image.rect().contains(column, row))
        return { 0, 0, 0 };
    const QRgb colour = pattern(column, row);
    return { half(qRed(colour) / 255.0), half(qGreen(colour) / 255.0), half(qBlue(colour) / 255.0) };
}

std::vector<float> cut(const QImage& image, QPointF centre, double side, double turn)
{
    // Prefilled with -1, which no expected value equals, so an element the cut leaves unwritten
    // fails the comparison.
    std::vector<float> input(192 * 192 * 3, -1);
    Mesh::cut(platform::BgraFrame::fromImage(image), centre, side, turn, std::nullopt, input);
    return input;
}

// Positions are computed in doubles, so a whole pixel may come out a hair
// below itself: values agree to well within one level.
void expectPixel(const float* value, const std::array<float, 3>& want, int i, int j)
{
    // ASSERT returns from this helper alone: a wrong pixel reports its first wrong channel, and
    // the caller's loop goes on to the next pixel.
    for (int channel = 0; channel < 3; ++channel)
        ASSERT_NEAR(value[channel], want[channel], 1e-6) << "input " << i << ", " << j << " channel " << channel;
}

TEST(MeshSampling, turnZeroSamplesTheUprightPatch)
{
    const QImage image = patterned(320, 240);
    // Side 192 about (106, 150): input (i, j) is frame pixel (10 + j, 54 + i);
    // rows from 186 on lie below the frame.
    const std::vector<float> input = cut(image, QPointF(106, 150), 192, 0);
    for (int i = 0; i < 192; ++i)
        for (int j = 0; j < 192; ++j)
            expectPixel(input.data() + 3 * (i * 192 + j), expected(image, 10 + j, 54 + i), i, j);
}

TEST(MeshSampling, aQuarterTurnRunsRowsDownTheFrameAndColumnsLeft)
{
    const QImage image = patterned(320, 240);
    // Side 192 keeps one frame pixel per input pixel. Input (0, 0) falls on frame pixel (246, 24)
    // and input (0, 191) on (246, 215). The whole patch lies inside the 320 × 240 frame, so zeros
    // from outside cannot mask a wrong direction.
    const std::vector<float> input = cut(image, QPointF(150, 120), 192, std::numbers::pi / 2);
    for (int i = 0; i < 192; ++i)
        for (int j = 0; j < 192; ++j)
            expectPixel(input.data() + 3 * (i * 192 + j), expected(image, 150 - (i - 96), 120 + (j - 96)), i, j);
}

TEST(MeshSampling, aSquareHidesTheFrameOutsideIt)
{
    const QImage image = patterned(320, 240);
    std::vector<float> input(192 * 192 * 3, -1);
    // Square pixels relative to (50, 40); the square is 100 wide.
    Mesh::cut(platform::BgraFrame::fromImage(image), QPointF(96, 96), 192, 0, MouthCrop::Square { 50, 40, 100 }, input);
    const auto at = [&](int i, int j) { return input.data() + 3 * (i * 192 + j); };
    // Input (99, 99) is frame pixel (149, 139), the last one in the square. One step further right
    // or down is still inside the frame, yet must read as black.
    expectPixel(at(99, 99), expected(image, 50 + 99, 40 + 99), 99, 99);
    expectPixel(at(99, 100), { 0, 0, 0 }, 99, 100);
    expectPixel(at(100, 99), { 0, 0, 0 }, 100, 99);
}

// Between 0.5 and 1 half-precision values are 1/2048 apart, so 0.5 + 1/4096 is a tie and goes to
// 0.5, while 0.5 + 3/4096 goes up to 0.5 + 2/2048. Adding 1e-12 breaks the first tie upwards, but
// a detour through float would drop it and round down. The smallest values in the list reach the
// subnormal range.
TEST(MeshSampling, roundsEachValueOnceToHalfPrecision)
{
    // The compiler's own conversion from double to half precision is the reference.
    const auto reference = half;
    // The fixed seed repeats the same values on each run, so a failure can be reproduced.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> unit(0, 1);
    for (int i = 0; i < 200000; ++i) {
        const double value = unit(random);
        ASSERT_EQ(sampling::toHalf(value), reference(value)) << value;
    }
    // Exact halfway points round to even; a hair above rounds up, as float would not.
    for (const double value : { 0.0, 1.0, 1.0 / 255, 200.0 / 255, 0.5 + 1.0 / 4096, 0.5 + 3.0 / 4096,
             0.5 + 1.0 / 4096 + 1e-12, 1.0 - 1.0 / 4096, 3e-5, 6.103515625e-05, 2.98023223876953125e-08 })
        EXPECT_EQ(sampling::toHalf(value), reference(value)) << value;
    // Covers each 8-bit level and the quarter steps above it; the last ones pass 1, up to 255.75 /
    // 255.
    for (int level = 0; level < 256; ++level)
        for (int quarter = 0; quarter < 4; ++quarter) {
            const double value = (level + quarter * 0.25) / 255;
            EXPECT_EQ(sampling::toHalf(value), reference(value)) << value;
        }
}

// Every point at (x, y, z) of the 192 × 192 input.
std::vector<float> landmarks(float x, float y, float z, std::size_t points = 468)
{
    std::vector<float> values;
    // Coordinates are interleaved as x, y, z, so the default 468 points make 1404 values.
    for (std::size_t k = 0; k < points; ++k)
        values.insert(values.end(), { x, y, z });
    return values;
}

// Holds the bundle that the scripted model goes into, and a frame whose content does not matter,
// as the scripted answer is fixed.
class MeshModel : public ::testing::Test {
protected:
    std::optional<Mesh> scripted(std::vector<float> points, std::vector<float> presence)
    {
        bundle.put(QStringLiteral("FaceMesh"), veltrin::testing::scriptedMesh(std::move(points), std::move(presence)));
        return Mesh::load();
    }

    ModelBundle bundle;
    platform::BgraFrame frame = platform::BgraFrame::fromImage(veltrin::testing::picture(640, 480));
    // Mark 1 lies straight to the right of mark 0, which means a face without roll.
    std::array<QPointF, 2> level { QPointF(0, 0), QPointF(10, 0) };
};

TEST_F(MeshModel, loadsNothingWithoutTheModel)
{
    EXPECT_FALSE(Mesh::load());
}

TEST_F(MeshModel, theInputsMiddleMapsToTheBoxCentreWithScaledDepth)
{
    // Input position 96 is the middle of 192, so x and y land on the box's centre, (100 + 40, 50 +
    // 32). Depth has no centre to add and is just scaled, to 7.5.
    std::optional<Mesh> mesh = scripted(landmarks(96, 96, 12), { 0.9F });
    ASSERT_TRUE(mesh);
    const auto points = mesh->findWithDepth(frame, QRectF(100, 50, 80, 64), level);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 468U);
    // Side 1.5 × 80 = 120.
    EXPECT_DOUBLE_EQ(points->at(467).x, 140);
    EXPECT_DOUBLE_EQ(points->at(467).y, 82);
    EXPECT_DOUBLE_EQ(points->at(467).depth, 120 * 12 / 192.0);
    const auto flat = mesh->find(frame, QRectF(100, 50, 80, 64), level);
    ASSERT_TRUE(flat);
    EXPECT_EQ(flat->front(), QPointF(140, 82));
}

TEST_F(MeshModel, pointsTurnBackWithTheFace)
{
    // A point a quarter of the side right of the input's middle, with the face
    // rolled a quarter turn (mark 1 below mark 0), lies a quarter side below the centre.
    std::optional<Mesh> mesh = scripted(landmarks(144, 96, 0), { 1 });
    ASSERT_TRUE(mesh);
    const std::array<QPointF, 2> down { QPointF(5, 5), QPointF(5, 50) };
    // The side is 1.5 × 64 = 96 about (132, 132), so the point's offset of 48 / 192 of the side is
    // 24 pixels.
    const auto points = mesh->find(frame, QRectF(100, 100, 64, 64), down);
    ASSERT_TRUE(points);
    EXPECT_NEAR(points->front().x(), 132, 1e-9);
    EXPECT_NEAR(points->front().y(), 132 + 24, 1e-9);
    // With a square, the box goes in and the points come out in the same coordinates: the square's
    // own offset (60, 70) does not appear in the result.
    const auto square = mesh->find(frame, QRectF(100, 100, 64, 64), level, MouthCrop::Square { 60, 70, 200 });
    ASSERT_TRUE(square);
    EXPECT_NEAR(square->front().x(), 132 + 24, 1e-9);
    EXPECT_NEAR(square->front().y(), 132, 1e-9);
}

// The scripted model hands its first 1404 input values back as landmarks, which makes the input
// seen by the model readable through the public result. Presence is always 1, so the answer is
// accepted whatever the pixels are.
TEST_F(MeshModel, sees200AsItsHalfPrecisionFraction)
{
    bundle.put(QStringLiteral("FaceMesh"),
        { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    values = x["image"].float().reshape([-1])
    return {"landmarks": values[0:1404].reshape([1, 1404]), "presence": values[0:1] * 0.0 + 1.0}
)"),
            .parameters = {},
            .submodules = {},
            .description
            = R"({"functions": [{"inputs": [{"name": "image", "type": "float16", "shape": [1, 192, 192, 3]}],
                "outputs": [{"name": "landmarks", "type": "float32", "shape": [1, 1404]},
                            {"name": "presence", "type": "float32", "shape": [1]}]}]})" });
    std::optional<Mesh> mesh = Mesh::load();
    ASSERT_TRUE(mesh);
    QImage image = veltrin::testing::picture(192, 192);
    image.setPixel(0, 0, qRgb(200, 100, 10));
    // Box 128 wide about (96, 96): the patch is the frame itself, and point k is
    // input pixel k's R, G and B in frame pixels.
    const auto points = mesh->findWithDepth(platform::BgraFrame::fromImage(image), QRectF(32, 32, 128, 128), level);
    ASSERT_TRUE(points);
    // 200 / 255 lies nearest to 1606 / 2048 = 0.7841796875. 100 / 255 gives half of that, and 10 /
    // 255 becomes 1285 / 32768.
    EXPECT_NEAR(points->front().x, 0.7841796875, 1e-12);
    EXPECT_NEAR(points->front().y, 0.39208984375, 1e-12);
    EXPECT_NEAR(points->front().depth, 0.039215087890625, 1e-12);
    EXPECT_NEAR(points->at(1).x, 0, 1e-12);
}

struct Presence {
    std::string name;
    std::vector<float> points;
    std::vector<float> presence;
    bool found;
};

// MeshModel already derives from ::testing::Test, so the parameter comes through
// WithParamInterface; TestWithParam would bring in Test a second time.
class MeshAnswers : public MeshModel, public ::testing::WithParamInterface<Presence> { };

TEST_P(MeshAnswers, areReadOnlyWhenWholeAndPresent)
{
    std::optional<Mesh> mesh = scripted(GetParam().points, GetParam().presence);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(mesh->find(frame, QRectF(100, 50, 80, 64), level).has_value(), GetParam().found);
}

// Presence must be at least 0.5, and 0.49999997F is the next float below it. Surplus landmarks or
// presence values are tolerated, missing ones are not.
INSTANTIATE_TEST_SUITE_P(Mesh, MeshAnswers,
    ::testing::Values(Presence { "presenceOfExactlyOneHalf", landmarks(1, 2, 3), { 0.5F }, true },
        Presence { "presenceJustBelowOneHalf", landmarks(1, 2, 3), { 0.49999997F }, false },
        Presence { "presenceNaN", landmarks(1, 2, 3), { std::numeric_limits<float>::quiet_NaN() }, false },
        Presence { "onlyTheFirstPresenceCounts", landmarks(1, 2, 3), { 0.6F, 0.1F }, true },
        Presence { "emptyPresence", landmarks(1, 2, 3), {}, false },
        Presence { "moreThan1404Landmarks", landmarks(1, 2, 3, 500), { 1 }, true },
        Presence { "only1403Landmarks",
            [] {
                // Dropping one value leaves 1403, so the last point lacks its z.
                std::vector<float> values = landmarks(1, 2, 3);
                values.pop_back();
                return values;
            }(),
            { 1 }, false }),
    [](const ::testing::TestParamInfo<Presence>& info) { return info.param.name; });

// Each refusal changes one argument of a call that otherwise succeeds, as the last expectation
// shows; without that control, a model that never answers would pass too.
TEST_F(MeshModel, findsNothingForFacesItCannotPlace)
{
    std::optional<Mesh> mesh = scripted(landmarks(96, 96, 0), { 1 });
    ASSERT_TRUE(mesh);
    const QRectF box(100, 50, 80, 64);
    // A single mark gives no direction from which to take the roll.
    EXPECT_FALSE(mesh->find(frame, box, std::span(level).first(1)));
    EXPECT_FALSE(mesh->find(frame, QRectF(nan, 50, 80, 64), level));
    EXPECT_FALSE(mesh->find(frame, QRectF(100, 50, 1e300, 64), level));
    EXPECT_FALSE(mesh->find(frame, QRectF(1e12, 50, 80, 64), level));
    const std::array<QPointF, 2> lost { QPointF(nan, 0), QPointF(1, 0) };
    EXPECT_FALSE(mesh->find(frame, box, lost));
    EXPECT_FALSE(mesh->find(frame, box, level, MouthCrop::Square { 0, 0, 0 }));
    EXPECT_TRUE(mesh->find(frame, box, level));
}

} // namespace
