/*
 * Checks the path from a detected face to a 96 × 96 grey mouth crop. A face box becomes a search
 * square, the detector and mesh measure the face inside it, five mesh points become anchors, a fit
 * carries the template onto them, and the crop is sampled from a grey region of the frame. Each
 * stage is tested alone with inputs whose result can be worked out by hand. The last fixture joins
 * a scripted detector and a scripted mesh to test the measuring step.
 */
#include "lipreading/Blaze.hpp"
#include "lipreading/Mesh.hpp"
#include "lipreading/MouthCrop.hpp"

#include "FaceModels.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace veltrin;
using MouthCrop::Square;

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// No square means that the face must be refused.
struct Squaring {
    std::string name;
    QRectF face;
    QSize frame;
    std::optional<Square> square;
};

class Squares : public ::testing::TestWithParam<Squaring> { };

TEST_P(Squares, aretwiceTheFaceAboutItsRoundedCentre)
{
    EXPECT_EQ(MouthCrop::square(GetParam().face, GetParam().frame), GetParam().square);
}

// The longer side 1280 allows squares up to 2560. A face 1300 wide would need 2600 and is refused,
// while the face reaching 32767 would need just 1534 and is refused for its coordinate.
const QSize hd(1280, 720);

INSTANTIATE_TEST_SUITE_P(MouthCrop, Squares,
    ::testing::Values(
        Squaring { "aTallFace", QRectF(QPointF(600, 300), QPointF(700, 420)), hd, Square { 530, 240, 240 } },
        Squaring {
            "anOddSumHalvesDownwards", QRectF(QPointF(601, 300), QPointF(700, 420)), hd, Square { 530, 240, 240 } },
        Squaring {
            "halvesRoundToEven", QRectF(QPointF(100.5, 100.5), QPointF(101.5, 101.5)), hd, Square { 99, 99, 4 } },
        Squaring { "negativeHalvesRoundDownwards", QRectF(QPointF(-3, 0), QPointF(0, 1)), hd, Square { -5, -3, 6 } },
        Squaring { "twiceTheFramesLongerSideFits", QRectF(QPointF(0, 300), QPointF(1280, 400)), hd,
            Square { -640, -930, 2560 } },
        Squaring { "aFace1300PixelsWideIsTooLarge", QRectF(0, 0, 1300, 100), hd, std::nullopt },
        Squaring { "anEmptyFace", QRectF(10.2, 10.2, 0.2, 0.2), hd, std::nullopt },
        Squaring { "aFaceThatIsNaN", QRectF(10, 10, nan, 10), hd, std::nullopt },
        Squaring { "aFaceAt32767", QRectF(QPointF(32000, 0), QPointF(32767, 10)), hd, std::nullopt }),
    [](const ::testing::TestParamInfo<Squaring>& info) { return info.param.name; });

TEST(MouthCrop, storesAFaceBoxRoundedHalvesToEven)
{
    // Ties go to the even neighbour, so x runs from 100 to 102 and y from 10 to 20.
    const auto box = MouthCrop::stored(QRectF(QPointF(100.5, 10.5), QPointF(101.5, 20.5)));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->centre, QPointF(101, 15));
    EXPECT_EQ(box->size, QSizeF(2, 10));
    EXPECT_FALSE(MouthCrop::stored(QRectF(QPointF(100.2, 0), QPointF(100.4, 10))));
    EXPECT_FALSE(MouthCrop::stored(QRectF(QPointF(0, 0), QPointF(32766.6, 10))));
    EXPECT_FALSE(MouthCrop::stored(QRectF(QPointF(0, nan), QPointF(10, 10))));
}

TEST(MouthCrop, clipsASquareToTheFrame)
{
    // Right and bottom are exclusive: the square covers x from -100 up to 100, of which 0 to 100
    // is left.
    const auto clipped = Square { -100, 10, 200 }.within(320, 240);
    ASSERT_TRUE(clipped);
    // The outer parentheses keep the preprocessor from splitting the braced list into several
    // macro arguments at its commas.
    EXPECT_EQ((std::array { clipped->left, clipped->top, clipped->right, clipped->bottom }),
        (std::array<qint64, 4> { 0, 10, 100, 210 }));
    // Squares that merely touch the frame's right or left edge share no pixel with it.
    EXPECT_FALSE((Square { 320, 0, 50 }.within(320, 240)));
    EXPECT_FALSE((Square { -50, 0, 50 }.within(320, 240)));
}

MouthCrop::Anchors moved(double scale, QPointF shift = {}, bool turned = false)
{
    MouthCrop::Anchors anchors;
    for (const QPointF& point : MouthCrop::reference) {
        // The turn comes first, then the scale, then the shift, so the shift is in frame pixels
        // whatever the scale. (x, y) becomes (-y, x), which is clockwise on screen because y grows
        // downwards.
        const QPointF placed = turned ? QPointF(-point.y(), point.x()) : point;
        anchors.push_back(placed * scale + shift);
    }
    return anchors;
}

// ab holds the expected a and b of the fit, or nothing where the anchors must be refused.
struct Fitting {
    std::string name;
    MouthCrop::Anchors anchors;
    std::optional<std::array<double, 2>> ab;
};

class Fits : public ::testing::TestWithParam<Fitting> { };

TEST_P(Fits, carryTheTemplateOntoTheAnchors)
{
    const std::optional<MouthCrop::Fit> fit = MouthCrop::fit(GetParam().anchors);
    // Refused cases end after this check; going on would read an empty optional.
    ASSERT_EQ(fit.has_value(), GetParam().ab.has_value());
    if (!fit)
        return;
    EXPECT_NEAR(fit->a, (*GetParam().ab)[0], 1e-12);
    EXPECT_NEAR(fit->b, (*GetParam().ab)[1], 1e-12);
    // Each template point lands on its anchor.
    for (std::size_t i = 0; i < 5; ++i) {
        // The quarter turn fixes the sign of b: with a = 0 and b = -1, (a x + b y, a y - b x) is
        // (-y, x).
        const QPointF landed = fit->source(MouthCrop::reference[i]);
        EXPECT_NEAR(landed.x(), GetParam().anchors[i].x(), 1e-9) << i;
        EXPECT_NEAR(landed.y(), GetParam().anchors[i].y(), 1e-9) << i;
    }
}

// At scale 20000 the crop corner at x = 175.5 would lie at about 3.5 million, past the limit. Five
// identical anchors have no extent, so no scale or turn follows from them.
INSTANTIATE_TEST_SUITE_P(MouthCrop, Fits,
    ::testing::Values(Fitting { "theTemplateItself", moved(1), std::array { 1.0, 0.0 } },
        Fitting { "twiceTheTemplate", moved(2), std::array { 2.0, 0.0 } },
        Fitting { "aQuarterTurnClockwiseOnScreen", moved(1, {}, true), std::array { 0.0, -1.0 } },
        Fitting { "fourAnchors",
            [] {
                MouthCrop::Anchors anchors = moved(1);
                anchors.pop_back();
                return anchors;
            }(),
            std::nullopt },
        Fitting { "fiveIdenticalAnchors", MouthCrop::Anchors(5, QPointF(3, 4)), std::nullopt },
        Fitting { "cornersBeyondAMillion", moved(20000), std::nullopt },
        Fitting { "anchorsThatAreNaN", MouthCrop::Anchors(5, QPointF(nan, 4)), std::nullopt }),
    [](const ::testing::TestParamInfo<Fitting>& info) { return info.param.name; });

TEST(MouthCrop, theTemplatesFitSamplesCropPixelsAtTheTemplate)
{
    const std::optional<MouthCrop::Fit> fit = MouthCrop::fit(moved(1));
    ASSERT_TRUE(fit);
    EXPECT_NEAR(fit->from.x(), 128, 1e-9);
    EXPECT_NEAR(fit->from.y(), 128, 1e-9);
    // The crop reaches 48 pixels up from the mouth, so its first row samples y = 153.2098 - 48 =
    // 105.2098.
    EXPECT_NEAR(fit->mouth().y(), 153.2098, 1e-9);
    // Corners lie on the outer edge of the last pixel, half a pixel beyond its centre at 95.
    const QPointF corner = fit->corners()[2];
    EXPECT_NEAR(corner.x(), 80 + 95.5, 1e-9);
    EXPECT_NEAR(corner.y(), 105.2098 + 95.5, 1e-9);
}

TEST(MouthCrop, anchorsAreTheEyeCornersNoseTipAndMouthCorners)
{
    std::vector<QPointF> mesh;
    for (int i = 0; i < 468; ++i)
        mesh.emplace_back(i, 2 * i);
    EXPECT_EQ(MouthCrop::anchors(mesh),
        (MouthCrop::Anchors {
            QPointF(33, 66), QPointF(263, 526), QPointF(1, 2), QPointF(61, 122), QPointF(291, 582) }));
    // Point 2 is not an anchor, so its NaN does no harm; point 61 is one, and its NaN voids the
    // whole set.
    mesh[2] = QPointF(nan, 0);
    EXPECT_TRUE(MouthCrop::anchors(mesh));
    mesh[61] = QPointF(0, nan);
    EXPECT_FALSE(MouthCrop::anchors(mesh));
    mesh.pop_back();
    EXPECT_FALSE(MouthCrop::anchors(mesh));
}

struct Greying {
    std::string name;
    QRgb colour;
    int grey;
};

class Greys : public ::testing::TestWithParam<Greying> { };

TEST_P(Greys, weighTheChannelsAsBT601InUnitsOf1Over32768)
{
    const platform::BgraFrame frame
        = platform::BgraFrame::fromImage(veltrin::testing::picture(3, 2, GetParam().colour));
    // Without a square the region is the whole 3 × 2 frame, hence six bytes.
    const std::optional<MouthCrop::Region> region = MouthCrop::grey(frame, std::nullopt);
    ASSERT_TRUE(region);
    EXPECT_EQ(region->grey, QByteArray(6, char(GetParam().grey)));
}

INSTANTIATE_TEST_SUITE_P(MouthCrop, Greys,
    ::testing::Values(Greying { "red", qRgb(255, 0, 0), 76 }, Greying { "green", qRgb(0, 255, 0), 150 },
        Greying { "blue", qRgb(0, 0, 255), 29 }, Greying { "white", qRgb(255, 255, 255), 255 },
        Greying { "grey", qRgb(128, 128, 128), 128 }, Greying { "orange", qRgb(204, 69, 0), 102 }),
    [](const ::testing::TestParamInfo<Greying>& info) { return info.param.name; });

// A frame whose grey value is its column (or its row).
platform::BgraFrame ramp(bool alongRows)
{
    QImage image = veltrin::testing::picture(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Equal channels keep their value as grey, and 256 columns or rows use each byte value
            // once.
            const int v = alongRows ? y : x;
            image.setPixel(x, y, qRgb(v, v, v));
        }
    return platform::BgraFrame::fromImage(image);
}

TEST(MouthCrop, cutsRowMajorCropsRoundingHalvesAwayFromZero)
{
    const auto fit = MouthCrop::fit(moved(1));
    const auto half = MouthCrop::fit(moved(1, QPointF(0.5, 0)));
    ASSERT_TRUE(fit && half);
    const auto columns = MouthCrop::grey(ramp(false), std::nullopt);
    const auto rows = MouthCrop::grey(ramp(true), std::nullopt);
    ASSERT_TRUE(columns && rows);
    const QByteArray across = MouthCrop::cut(*columns, *fit);
    const QByteArray down = MouthCrop::cut(*rows, *fit);
    const QByteArray halfway = MouthCrop::cut(*columns, *half);
    ASSERT_EQ(across.size(), 9216);
    // Steps of 5 include both the first index and the last, 95.
    for (int i = 0; i < 96; i += 5) {
        for (int j = 0; j < 96; j += 5) {
            // The cast is needed because QByteArray holds char, which may be signed, and values
            // here reach 200.
            EXPECT_EQ(quint8(across[i * 96 + j]), 80 + j);
            EXPECT_EQ(quint8(down[i * 96 + j]), 105 + i); // 105.2098 + i
            EXPECT_EQ(quint8(halfway[i * 96 + j]), 81 + j); // 80.5 + j
        }
    }
}

TEST(MouthCrop, aSquareLeftOfTheFrameKeepsOnlyTheFrameAndCutsBlackOutside)
{
    const platform::BgraFrame frame
        = platform::BgraFrame::fromImage(veltrin::testing::picture(320, 240, qRgb(255, 255, 255)));
    const Square square { -100, 0, 200 };
    const auto region = MouthCrop::grey(frame, square);
    ASSERT_TRUE(region);
    // The square spans x from -100 to 100, so the region keeps the 100 columns inside the frame
    // and all 200 rows.
    EXPECT_EQ(
        (std::array { region->left, region->top, region->width, region->height }), (std::array { 0, 0, 100, 200 }));
    EXPECT_EQ(region->grey.size(), 100 * 200);
    // Crop column j samples frame column j - 48 and row i + 10.
    const auto fit = MouthCrop::fit(moved(1, QPointF(-128, 10 - 105.2098)));
    ASSERT_TRUE(fit);
    const auto crop = MouthCrop::cut(frame, square, *fit, nullptr);
    ASSERT_TRUE(crop);
    // Cutting straight from the frame must equal the two steps of greying and cutting.
    EXPECT_EQ(*crop, MouthCrop::cut(*region, *fit));
    for (int i = 0; i < 96; ++i) {
        // Crop column 47 samples frame column -1 and must be black; column 48 samples column 0,
        // the first white one. The fit is therefore in frame pixels, not in pixels of the square.
        EXPECT_EQ(quint8(crop->at(i * 96 + 47)), 0) << i;
        EXPECT_EQ(quint8(crop->at(i * 96 + 48)), 255) << i;
    }
    EXPECT_FALSE(MouthCrop::cut(frame, Square { 400, 0, 50 }, *fit, nullptr));
}

// Measuring inside the square (10, 20, 128): the detector finds the box
// (32, 32)-(96, 96) with level marks, and the mesh then spans (16, 16)-(112, 112)
// of the square, 96 × 96.
class Measuring : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<float> regressors(896 * 16, 0);
        // A very low logit rules out each anchor except the one raised below.
        std::vector<float> logits(896, -1000);
        // Anchor 0 sits at input pixel (4, 4), which is square pixel (4, 4).
        const std::array<float, 8> face { 60, 60, 64, 64, 0, 0, 10, 0 };
        std::copy(face.begin(), face.end(), regressors.begin());
        logits[0] = 5;
        bundle.put(QStringLiteral("BlazeFace"), veltrin::testing::scriptedDetector(regressors, logits));
        std::vector<float> landmarks(1404, 0);
        // The remaining points stay at input (0, 0), so this last one at (192, 192) stretches the
        // mesh over the whole patch.
        landmarks[3 * 467] = 192;
        landmarks[3 * 467 + 1] = 192;
        bundle.put(QStringLiteral("FaceMesh"), veltrin::testing::scriptedMesh(landmarks, { 1 }));
        // Both models are loaded after their scripts are in the bundle. If either is missing, the
        // ASSERT fails SetUp and the test body does not run, so the tests may dereference both.
        blaze = Blaze::load();
        mesh = Mesh::load();
        ASSERT_TRUE(blaze && mesh);
    }

    veltrin::testing::ModelBundle bundle;
    std::optional<Blaze> blaze;
    std::optional<Mesh> mesh;
    platform::BgraFrame frame = platform::BgraFrame::fromImage(veltrin::testing::picture(256, 256));
    Square square { 10, 20, 128 };
};

TEST_F(Measuring, acceptsAMeshWhoseIoUWithTheFaceIsExactlyPointThree)
{
    // The face contains the mesh: IoU 9216 / (160 × 192) = 0.3.
    const auto points = MouthCrop::measure(frame, QRectF(10, 20, 160, 192), square, *blaze, *mesh);
    ASSERT_TRUE(points);
    ASSERT_EQ(points->size(), 468U);
    // Results are in frame pixels: the mesh corner (16, 16) plus the square's offset (10, 20).
    EXPECT_EQ(points->front(), QPointF(26, 36));
    EXPECT_EQ(points->back(), QPointF(122, 132));
    // One more column of face gives 9216 / 30912, about 0.298, just under the limit; the face in
    // the next line does not overlap the mesh at all.
    EXPECT_FALSE(MouthCrop::measure(frame, QRectF(10, 20, 161, 192), square, *blaze, *mesh));
    EXPECT_FALSE(MouthCrop::measure(frame, QRectF(200, 200, 20, 20), square, *blaze, *mesh));
}

TEST_F(Measuring, findsNothingWhereTheDetectorFindsNothing)
{
    // Replaces the detector by one with all logits at -5 and loads it anew. The mesh still answers
    // as before, so the empty result comes from the detector.
    bundle.put(QStringLiteral("BlazeFace"),
        veltrin::testing::scriptedDetector(std::vector<float>(896 * 16, 0), std::vector<float>(896, -5)));
    std::optional<Blaze> blind = Blaze::load();
    ASSERT_TRUE(blind);
    EXPECT_FALSE(MouthCrop::measure(frame, QRectF(10, 20, 160, 192), square, *blind, *mesh));
}

} // namespace
