/*
 * Checks the face detector stage by stage and then as a whole. The sampling tests compare the 128
 * × 128 input with a frame whose pixel colours follow from their position, and the decoding tests
 * feed hand-made regressors and logits to `suppress`. The `BlazeModel` tests put a small scripted
 * model in a test bundle, load it and run `find`, which joins both stages and maps the result back
 * to pixels. A model has to be in the bundle before `Blaze::load` is called.
 */
#include "lipreading/Blaze.hpp"

#include "FaceModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace veltrin;
using veltrin::testing::ModelBundle;

namespace {

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float infinity = std::numeric_limits<float>::infinity();

// The colour of a frame pixel in the test patterns: each channel a function of the position.
QRgb pattern(int x, int y)
{
    // The factors differ by channel and axis, so swapped channels or swapped coordinates change
    // the colour. The remainder keeps each channel within a byte.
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

std::vector<std::uint8_t> sampled(const platform::BgraFrame& frame, const std::optional<MouthCrop::Square>& within)
{
    // Filled with 7 beforehand, so a byte that sampling leaves unwritten does not pass for black
    // or for opaque alpha.
    std::vector<std::uint8_t> input(128 * 128 * 4, 7);
    Blaze::sample(frame, within, input);
    return input;
}

// Input pixel (c, r) as B, G, R, A.
std::array<int, 4> at(const std::vector<std::uint8_t>& input, int c, int r)
{
    const std::uint8_t* pixel = input.data() + 4 * (r * 128 + c);
    return { pixel[0], pixel[1], pixel[2], pixel[3] };
}

std::array<int, 4> framePixel(int x, int y)
{
    // Computes the colour from the pattern instead of reading the image, in the B, G, R, A order
    // of the sampled bytes.
    const QRgb colour = pattern(x, y);
    return { qBlue(colour), qGreen(colour), qRed(colour), 255 };
}

// Padding is opaque: the colour channels are 0 but alpha is 255.
constexpr std::array<int, 4> black { 0, 0, 0, 255 };

// The 896 anchors are two per cell of a 16 × 16 grid (512) followed by six per cell of an 8 × 8
// grid (384). Cell middles are odd multiples of 1/32 and 1/16, which floats hold exactly, so
// equality is exact. Index 2 is the second column of the first grid, and index 518 the second
// column of the second grid.
TEST(BlazeAnchors, areEightHundredNinetySixCellMiddles)
{
    const std::vector<Blaze::Anchor> anchors = Blaze::anchors();
    ASSERT_EQ(anchors.size(), 896U);
    EXPECT_EQ(anchors[0], (Blaze::Anchor { 1.0F / 32, 1.0F / 32 }));
    EXPECT_EQ(anchors[1], anchors[0]);
    EXPECT_EQ(anchors[2], (Blaze::Anchor { 3.0F / 32, 1.0F / 32 }));
    EXPECT_EQ(anchors[511], (Blaze::Anchor { 31.0F / 32, 31.0F / 32 }));
    for (std::size_t n = 512; n <= 517; ++n)
        EXPECT_EQ(anchors[n], (Blaze::Anchor { 1.0F / 16, 1.0F / 16 })) << n;
    EXPECT_EQ(anchors[518], (Blaze::Anchor { 3.0F / 16, 1.0F / 16 }));
    EXPECT_EQ(anchors[895], (Blaze::Anchor { 15.0F / 16, 15.0F / 16 }));
}

TEST(BlazeSampling, aWholeSeventwentyFrameIsEveryTenthPixelPaddedWithBlack)
{
    const platform::BgraFrame frame = platform::BgraFrame::fromImage(patterned(1280, 720));
    const std::vector<std::uint8_t> input = sampled(frame, std::nullopt);
    for (int r = 0; r < 128; ++r) {
        for (int c = 0; c < 128; ++c) {
            // The square around the frame is 1280 wide, so one input pixel is 10 frame pixels and
            // (1280 − 720) / 2 = 280 rows are padding above. Row 28 reads frame row 0 and row 99
            // reads 710; rows 27 and 100 would read −10 and 720, both outside.
            const std::array<int, 4> expected = r >= 28 && r <= 99 ? framePixel(10 * c, 10 * r - 280) : black;
            ASSERT_EQ(at(input, c, r), expected) << "input pixel " << c << ", " << r;
        }
    }
}

TEST(BlazeSampling, aSquareLeftOfTheFrameReadsBlackThere)
{
    const platform::BgraFrame frame = platform::BgraFrame::fromImage(patterned(1280, 720));
    const std::vector<std::uint8_t> input = sampled(frame, MouthCrop::Square { -100, 50, 512 });
    for (int r = 0; r < 128; ++r) {
        for (int c = 0; c < 128; ++c) {
            // A side of 512 gives steps of 4 pixels. Column 25 lands on frame column 4 · 25 − 100
            // = 0, the first inside the frame.
            const std::array<int, 4> expected = 4 * c < 100 ? black : framePixel(4 * c - 100, 50 + 4 * r);
            ASSERT_EQ(at(input, c, r), expected) << "input pixel " << c << ", " << r;
        }
    }
}

TEST(BlazeSampling, halfwaySamplesRoundAwayFromZeroAndTheSquaresEdgeReadsZero)
{
    // Blue rises by one per column: a half step between columns gives x + 0.5.
    QImage image = veltrin::testing::picture(100, 100);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            image.setPixel(x, y, qRgb(0, 0, x));
    // A side of 64 gives steps of half a pixel, so odd input columns fall midway between two frame
    // columns.
    const std::vector<std::uint8_t> input
        = sampled(platform::BgraFrame::fromImage(image), MouthCrop::Square { 0, 0, 64 });
    EXPECT_EQ(at(input, 4, 0)[0], 2);
    // Rounding halves to even would give 2 here and 4 in the next check.
    EXPECT_EQ(at(input, 5, 0)[0], 3); // 2.5
    EXPECT_EQ(at(input, 9, 0)[0], 5); // 4.5
    // Frame column 64 exists and holds blue 64, but it lies outside the square and so counts as 0:
    // (63 + 0) / 2.
    EXPECT_EQ(at(input, 127, 0)[0], 32); // 63 and the square's outside: 31.5
    EXPECT_EQ(at(input, 127, 127)[0], 16); // 63 · ½ · ½ = 15.75
}

// Regressors and logits for the decoding tables: anchor n gets the given 16
// values and logit, every other anchor a logit far below any candidate.
struct Scripted {
    // Sixteen values per anchor, in input pixels: the centre's offset from the anchor, width and
    // height, then six x, y pairs for the marks.
    std::vector<float> regressors = std::vector<float>(896 * 16, 0);
    std::vector<float> logits = std::vector<float>(896, -1000);

    // A box in unit coordinates and marks at its centre, for an anchor at (1/32, 1/32) or elsewhere.
    Scripted& box(std::size_t n, float logit, float x1, float y1, float x2, float y2)
    {
        const Blaze::Anchor anchor = Blaze::anchors()[n];
        float* r = regressors.data() + 16 * n;
        // The inverse of decoding. For anchor 0 at 1/32, a box from 0.25 to 0.5 has its centre at
        // 0.375, which gives (0.375 − 0.03125) × 128 = 44 and a width of 32.
        r[0] = ((x1 + x2) / 2 - anchor[0]) * 128;
        r[1] = ((y1 + y2) / 2 - anchor[1]) * 128;
        r[2] = (x2 - x1) * 128;
        r[3] = (y2 - y1) * 128;
        for (std::size_t k = 0; k < 6; ++k) {
            // Each mark gets its own shift of (k, −k) pixels, so marks in the wrong order or with
            // swapped axes are noticed.
            r[4 + 2 * k] = r[0] + float(k);
            r[5 + 2 * k] = r[1] - float(k);
        }
        logits[n] = logit;
        // The reference allows calls to be chained on a temporary. Copy the result within the same
        // expression, as the tables do, because the temporary ends there.
        return *this;
    }
};

struct Decoding {
    std::string name;
    Scripted script;
    // Left, top, right and bottom in unit coordinates, or nothing when no face is expected.
    std::optional<std::array<float, 4>> box;
};

class Decode : public ::testing::TestWithParam<Decoding> { };

TEST_P(Decode, mergesTheCandidatesThatOverlapTheTop)
{
    const Decoding& decoding = GetParam();
    const std::optional<Blaze::Unit> unit
        = Blaze::suppress(Blaze::anchors(), decoding.script.regressors, decoding.script.logits);
    // Stops the test on a mismatch, so the corner loop does not read an absent expected box.
    ASSERT_EQ(unit.has_value(), decoding.box.has_value());
    if (!unit)
        return;
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(unit->box[i], (*decoding.box)[i]) << "corner value " << i;
}

// Candidates at anchors 0 and 1 (both at 1/32, 1/32). The top box is 1 × 1.25
// from the origin; one inside it of height 0.375 has IoU 0.375 / 1.25, exactly 0.3.
INSTANTIATE_TEST_SUITE_P(Blaze, Decode,
    ::testing::Values(Decoding { "oneCandidateIsItsOwnBox", Scripted().box(300, 1, 0.25F, 0.5F, 0.5F, 0.625F),
                          std::array { 0.25F, 0.5F, 0.5F, 0.625F } },
        Decoding { "anIoUOfExactlyPointThreeIsNotMerged",
            Scripted().box(0, 2, 0, 0, 1, 1.25F).box(1, 1, 0, 0, 1, 0.375F), std::array { 0.0F, 0.0F, 1.0F, 1.25F } },
        Decoding { "anIoUAbovePointThreeIsMergedByScore",
            // Weights 1 (logit above 100) and 0.5 (logit 0): the means lie a third of the way.
            Scripted().box(0, 101, 0, 0, 1, 1.25F).box(1, 0, 0, 0, 1, 0.5F), std::array { 0.0F, 0.0F, 1.0F, 1.0F } },
        Decoding { "equalTopScoresLeaveTheEarlierAnchorOnTop",
            Scripted().box(5, 3, 0.5F, 0.5F, 0.75F, 0.75F).box(2, 3, 0, 0, 0.25F, 0.25F),
            std::array { 0.0F, 0.0F, 0.25F, 0.25F } },
        Decoding {
            "aLogitOfZeroIsKept", Scripted().box(7, 0, 0.1F, 0.2F, 0.3F, 0.4F), std::array { 0.1F, 0.2F, 0.3F, 0.4F } },
        Decoding {
            "allNegativeFindNothing", Scripted().box(0, -0.01F, 0, 0, 1, 1).box(9, -100, 0, 0, 1, 1), std::nullopt },
        Decoding { "aLogitOfMinusOneHundredScoresNothing", Scripted().box(4, -100, 0, 0, 1, 1), std::nullopt },
        Decoding { "aNaNLogitIsDropped", Scripted().box(3, nan, 0, 0, 1, 1).box(8, 1, 0.25F, 0.25F, 0.5F, 0.5F),
            std::array { 0.25F, 0.25F, 0.5F, 0.5F } },
        Decoding { "aDegenerateTopBoxFindsNothing", Scripted().box(0, 5, 0.5F, 0, 0.5F, 1).box(1, 1, 0, 0, 1, 1),
            std::nullopt },
        Decoding { "anInfiniteBoxFindsNothing", Scripted().box(0, 5, 0, 0, infinity, 1), std::nullopt }),
    [](const ::testing::TestParamInfo<Decoding>& info) { return info.param.name; });

TEST(BlazeDecoding, marksAreMergedLikeTheBox)
{
    const Scripted script = Scripted().box(0, 101, 0, 0, 1, 1.25F).box(1, 0, 0, 0, 1, 0.5F);
    const std::optional<Blaze::Unit> unit = Blaze::suppress(Blaze::anchors(), script.regressors, script.logits);
    ASSERT_TRUE(unit);
    // Marks sit at each box's centre shifted by (k, -k) input pixels.
    for (std::size_t k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(unit->marks[k][0], 0.5F + float(k) / 128) << k;
        // The centres lie at 0.625 and 0.25 with weights 1 and 0.5, so the mean is (2 · 0.625 +
        // 0.25) / 3 = 0.5. Both boxes carry the same shift, which the mean therefore keeps.
        EXPECT_FLOAT_EQ(unit->marks[k][1], (2 * 0.625F + 0.25F) / 3 - float(k) / 128) << k;
    }
}

// Gives each test a model bundle of its own, since the framework builds a new fixture per test.
class BlazeModel : public ::testing::Test {
protected:
    ModelBundle bundle;
};

TEST_F(BlazeModel, loadsNothingWithoutTheModel)
{
    EXPECT_FALSE(Blaze::load());
    // Covers having no main bundle at all, as opposed to one that lacks the model.
    platform::Bundle::overrideMain(std::nullopt);
    EXPECT_FALSE(Blaze::load());
}

TEST_F(BlazeModel, findsTheScriptedFaceInFramePixelsAndInSquarePixels)
{
    // The lambda is called at once; it only gives the script a name, so that both of its vectors
    // can be passed.
    bundle.put(QStringLiteral("BlazeFace"), [] {
        Scripted script = Scripted().box(20, 4, 0.25F, 0.375F, 0.5F, 0.625F);
        return veltrin::testing::scriptedDetector(script.regressors, script.logits);
    }());
    std::optional<Blaze> blaze = Blaze::load();
    ASSERT_TRUE(blaze);
    const platform::BgraFrame frame = platform::BgraFrame::fromImage(veltrin::testing::picture(1280, 720));
    const std::optional<Blaze::Face> whole = blaze->find(frame);
    ASSERT_TRUE(whole);
    // The unit box is scaled by 1280 and moved up by the 280 padding rows: the top is 480 − 280 =
    // 200, and the sides are 0.25 · 1280 = 320.
    EXPECT_EQ(whole->box, QRectF(320, 1280 * 0.375 - 280, 320, 320));
    // Mark 2 is shifted by two input pixels, each 10 frame pixels wide.
    EXPECT_DOUBLE_EQ(whole->marks[2].x(), 1280 * 0.375 + 2 * 10);
    EXPECT_DOUBLE_EQ(whole->marks[2].y(), 1280 * 0.5 - 280 - 2 * 10);
    const std::optional<Blaze::Face> square = blaze->find(frame, MouthCrop::Square { -100, 30, 512 });
    ASSERT_TRUE(square);
    // With a square, the result is in the square's own pixels: 0.25 · 512 = 128 and 0.375 · 512 =
    // 192. Its corner at (−100, 30) is not added.
    EXPECT_EQ(square->box, QRectF(128, 192, 128, 128));
}

TEST_F(BlazeModel, theModelSeesTheSampledBytes)
{
    // Anchor 0 reads the first 16 input bytes as its regressors: pixels 0 to 3 of row 0.
    std::vector<float> logits(896, -10);
    // Only anchor 0 is a candidate, so the result depends on its sixteen values alone.
    logits[0] = 10;
    // The model returns its own input as regressors, the first 896 · 16 = 14336 bytes, so the face
    // found shows the byte order that reached it.
    bundle.put(QStringLiteral("BlazeFace"),
        { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    values = x["frame"].float().reshape([-1])
    return {"regressors": values[0:14336].reshape([1, 896, 16]), "classificators": self.c}
)"),
            .parameters = { { QStringLiteral("c"), { 1, 896, 1 }, logits } },
            .submodules = {},
            .description = R"({"functions": [{"inputs": [{"name": "frame", "type": "uint8", "shape": [1, 128, 128, 4]}],
                "outputs": [{"name": "regressors", "type": "float32", "shape": [1, 896, 16]},
                            {"name": "classificators", "type": "float32", "shape": [1, 896, 1]}]}]})" });
    std::optional<Blaze> blaze = Blaze::load();
    ASSERT_TRUE(blaze);
    // At 128 × 128 input pixels and frame pixels coincide, so colours arrive without interpolation
    // or padding.
    QImage image = veltrin::testing::picture(128, 128);
    image.setPixel(0, 0, qRgb(30, 20, 10)); // B 10, G 20, R 30
    image.setPixel(1, 0, qRgb(3, 2, 1));
    image.setPixel(2, 0, qRgb(6, 5, 4));
    image.setPixel(3, 0, qRgb(9, 8, 7));
    const std::optional<Blaze::Face> face = blaze->find(platform::BgraFrame::fromImage(image));
    ASSERT_TRUE(face);
    // Anchor 0 sits at input pixel (4, 4); offsets are input pixels.
    // The merged mean divides by the score in single precision: within a few float steps.
    const auto near = [](QPointF actual, QPointF expected) {
        return std::abs(actual.x() - expected.x()) < 1e-4 && std::abs(actual.y() - expected.y()) < 1e-4;
    };
    // Pixel 0 gives offset (10, 20) and size 30 × 255, the last being its alpha. The centre is
    // (14, 24), and half the size lies on each side.
    EXPECT_PRED2(near, face->box.topLeft(), QPointF(4 + 10 - 15, 4 + 20 - 127.5));
    EXPECT_PRED2(near, face->box.bottomRight(), QPointF(4 + 10 + 15, 4 + 20 + 127.5));
    // Two marks per pixel: pixel 1 holds 1, 2, 3, 255, which gives (4 + 1, 4 + 2) and (4 + 3, 4 +
    // 255).
    const std::array<QPointF, 6> marks { QPointF(5, 6), QPointF(7, 259), QPointF(8, 9), QPointF(10, 259),
        QPointF(11, 12), QPointF(13, 259) };
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_PRED2(near, face->marks[k], marks[k]) << "mark " << k;
}

struct Unanswered {
    std::string name;
    veltrin::testing::TestModel model;
};

// Takes the parameter through the interface class because `BlazeModel` already derives from
// `Test`; `TestWithParam` would bring in that base a second time.
class BlazeFindsNothing : public BlazeModel, public ::testing::WithParamInterface<Unanswered> { };

// These models load, yet finding gives no face. The second call shows that a first failure does
// not break the detector.
TEST_P(BlazeFindsNothing, andStaysUsable)
{
    bundle.put(QStringLiteral("BlazeFace"), GetParam().model);
    std::optional<Blaze> blaze = Blaze::load();
    ASSERT_TRUE(blaze);
    const platform::BgraFrame frame = platform::BgraFrame::fromImage(veltrin::testing::picture(320, 240));
    EXPECT_FALSE(blaze->find(frame));
    EXPECT_FALSE(blaze->find(frame, MouthCrop::Square { 0, 0, 100 }));
}

veltrin::testing::TestModel withAnchors(std::size_t anchors)
{
    // Each anchor is a candidate with a box of 10 × 10 input pixels, so with the right number of
    // anchors a face is found. A count of 895 or 897 is then the only reason for finding nothing.
    std::vector<float> logits(anchors, 5);
    std::vector<float> regressors(anchors * 16, 0);
    for (std::size_t n = 0; n < anchors; ++n) {
        regressors[16 * n + 2] = 10;
        regressors[16 * n + 3] = 10;
    }
    return veltrin::testing::scriptedDetector(regressors, logits);
}

INSTANTIATE_TEST_SUITE_P(Blaze, BlazeFindsNothing,
    ::testing::Values(Unanswered { "eightHundredNinetyFiveAnchors", withAnchors(895) },
        Unanswered { "eightHundredNinetySevenAnchors", withAnchors(897) },
        Unanswered { "aModelThatTakesAnotherInput",
            { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"regressors": x["frame"], "classificators": x["frame"]}
)"),
                .parameters = {},
                .submodules = {},
                .description
                = R"({"functions": [{"inputs": [{"name": "frame", "type": "float32", "shape": [1, 128, 128, 4]}],
                    "outputs": [{"name": "regressors", "type": "float32", "shape": [1, 128, 128, 4]},
                                {"name": "classificators", "type": "float32", "shape": [1, 128, 128, 4]}]}]})" } }),
    [](const ::testing::TestParamInfo<Unanswered>& info) { return info.param.name; });

TEST_F(BlazeModel, aSquareWithoutPixelsFindsNothing)
{
    bundle.put(QStringLiteral("BlazeFace"), withAnchors(896));
    std::optional<Blaze> blaze = Blaze::load();
    ASSERT_TRUE(blaze);
    const platform::BgraFrame frame = platform::BgraFrame::fromImage(veltrin::testing::picture(320, 240));
    // Shows that this model does find a face, so the two failures below come from the squares.
    EXPECT_TRUE(blaze->find(frame));
    EXPECT_FALSE(blaze->find(frame, MouthCrop::Square { 0, 0, 0 }));
    // A side of 2^40 does not fit in 32 bits, so it also covers arithmetic on very large squares.
    EXPECT_FALSE(blaze->find(frame, MouthCrop::Square { 0, 0, qint64(1) << 40 }));
}

} // namespace
