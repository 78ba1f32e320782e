// Vector animation packages over rlottie: what a package lists, the timing
// each animation reports, frames counted from the start frame, drawing into
// one cell of a larger sheet, embedded images, and the refusals.

#include "platform/animation/AnimationPackage.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/system/FileError.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/Pixels.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace veltrin::platform {
namespace {

using testing::pixelsNear;

QString fixture(const char* name)
{
    // The macro has to expand to a plain string literal, because it is joined to "/" at compile
    // time.
    return QStringLiteral(VELTRIN_ANIMATION_FIXTURES "/") + QString::fromUtf8(name);
}

// The leftmost and rightmost columns of `area` holding a mostly opaque pixel.
std::pair<int, int> opaqueColumns(const QImage& image, const QRect& area)
{
    // Both stay -1 when no pixel of the area passes the test, so a missing shape gives {-1, -1}.
    // The bounds are inclusive: a shape covering x 20 up to but not including 60 gives {20, 59}.
    int left = -1;
    int right = -1;
    for (int x = area.left(); x <= area.right(); ++x) {
        for (int y = area.top(); y <= area.bottom(); ++y) {
            // The half-way alpha threshold keeps faint antialiased edge columns from widening the
            // result.
            if (qAlpha(image.pixel(x, y)) > 0x80) {
                if (left < 0)
                    left = x;
                // Columns are visited from left to right, so the last one to set this is the
                // rightmost; one pixel settles a column.
                right = x;
                break;
            }
        }
    }
    return { left, right };
}

class AnimationPackageTest : public ::testing::Test {
protected:
    // Renders off the main thread, as the layer requires.
    void render(VectorAnimation& animation, std::size_t frame, QImage& sheet, const QRect& cell)
    {
        // The arguments are captured by reference, so the call has to finish before this returns.
        // The refusal tests also need an exception thrown on the queue to reach the caller here.
        queue.sync([&] { animation.render(frame, sheet, cell); });
    }

    SerialQueue queue { QStringLiteral("test.animation") };
};

TEST_F(AnimationPackageTest, listsItsAnimationsWithTheirTiming)
{
    const auto package = AnimationPackage::open(fixture("shapes.json"));
    // The identifiers come from a std::map, so they are sorted whatever their order in the file.
    EXPECT_EQ(package->ids(), (QList<QString> { QStringLiteral("late"), QStringLiteral("short") }));
    EXPECT_EQ(package->animation(QStringLiteral("none")), nullptr);

    VectorAnimation& brief = *package->animation(QStringLiteral("short"));
    EXPECT_EQ(brief.frameRate(), 60.0);
    EXPECT_EQ(brief.frameCount(), 30u);
    EXPECT_EQ(brief.startFrame(), 0.0);
    // 30 frames at 60 per second; counting only up to the last frame would give 29/60.
    EXPECT_DOUBLE_EQ(brief.duration(), 0.5);
    EXPECT_EQ(brief.size(), QSize(100, 100));

    VectorAnimation& late = *package->animation(QStringLiteral("late"));
    EXPECT_EQ(late.frameRate(), 30.0);
    EXPECT_EQ(late.frameCount(), 45u);
    EXPECT_EQ(late.startFrame(), 30.0);
    // 45 frames at 30 per second: the start frame of 30 adds nothing to the duration.
    EXPECT_DOUBLE_EQ(late.duration(), 1.5);
    EXPECT_EQ(late.size(), QSize(200, 100));
}

TEST_F(AnimationPackageTest, drawsAFrameStretchedIntoItsCellAndNothingOutside)
{
    const auto package = AnimationPackage::open(fixture("shapes.json"));
    VectorAnimation& brief = *package->animation(QStringLiteral("short"));
    const QColor sentinel(0, 255, 0);
    QImage sheet(400, 200, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(sentinel);
    const QRect first(0, 0, 200, 200);
    const QRect last(200, 0, 200, 200);

    // The 20-point square moves from x 20 to x 80 of a 100-point canvas; the
    // 200-pixel cell doubles it.
    render(brief, 0, sheet, first);
    // Frame 29 is the last of 30, counted from 0.
    render(brief, 29, sheet, last);
    // The positions are the square's centre: x 20 covers 10 to 30, doubled 20 to 60. At x 80 it
    // covers 70 to 90, doubled 140 to 180, plus the cell's offset of 200.
    EXPECT_EQ(opaqueColumns(sheet, first.adjusted(0, 60, 0, -60)), std::make_pair(20, 59));
    EXPECT_EQ(opaqueColumns(sheet, last.adjusted(0, 60, 0, -60)), std::make_pair(340, 379));
    // The square fills 40 × 40 = 1600 pixels; the margin allows for its edges.
    EXPECT_GT(pixelsNear(sheet, QRect(20, 80, 40, 40), Qt::red, 2), 1500);
    // Transparent pixels of a frame replace the sheet's too, so no sentinel survives inside a
    // cell.
    EXPECT_EQ(pixelsNear(sheet, QRect(0, 0, 400, 200), sentinel, 0), 0) << "the cells are drawn whole";

    QImage wide(400, 300, QImage::Format_ARGB32_Premultiplied);
    wide.fill(sentinel);
    // The cell leaves a border on all four sides; the strips to its left and right would show a
    // row cleared beyond the cell.
    render(brief, 0, wide, QRect(100, 50, 200, 200));
    EXPECT_EQ(pixelsNear(wide, QRect(0, 0, 400, 50), sentinel, 0), 400 * 50);
    EXPECT_EQ(pixelsNear(wide, QRect(0, 250, 400, 50), sentinel, 0), 400 * 50);
    EXPECT_EQ(pixelsNear(wide, QRect(0, 50, 100, 200), sentinel, 0), 100 * 200);
    EXPECT_EQ(pixelsNear(wide, QRect(300, 50, 100, 200), sentinel, 0), 100 * 200);
}

TEST_F(AnimationPackageTest, countsFramesFromTheStartFrameAndKeepsNoAspect)
{
    const auto package = AnimationPackage::open(fixture("shapes.json"));
    VectorAnimation& late = *package->animation(QStringLiteral("late"));
    QImage sheet(100, 100, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);

    // Frame 0 is the file's frame 30, where the square begins at x 20 of 200:
    // squeezed to a 100-pixel cell it spans x 5…14 and stays 20 pixels high.
    render(late, 0, sheet, sheet.rect());
    EXPECT_EQ(opaqueColumns(sheet, sheet.rect()), std::make_pair(5, 14));
    // The square covers 10 × 20 = 200 pixels. With the aspect ratio kept it would be 10 × 10, too
    // few to pass.
    EXPECT_GT(pixelsNear(sheet, QRect(5, 40, 10, 20), Qt::blue, 2), 150);
    EXPECT_EQ(qAlpha(sheet.pixel(10, 35)), 0);

    // Past the last frame it draws the last.
    sheet.fill(Qt::transparent);
    // The frame is clamped to frameCount() - 1, here 44.
    render(late, 1000, sheet, sheet.rect());
    EXPECT_EQ(opaqueColumns(sheet, sheet.rect()), std::make_pair(85, 94));
}

TEST_F(AnimationPackageTest, decodesEmbeddedImagesWithTheImageLoaderOfRlottie)
{
    const auto package = AnimationPackage::open(fixture("picture.json"));
    VectorAnimation& picture = *package->animation(QStringLiteral("picture"));
    QImage sheet(80, 80, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    render(picture, 0, sheet, sheet.rect());
    // Each colour is checked 4 pixels inside its 40-pixel half, away from blended borders.
    EXPECT_GT(pixelsNear(sheet, QRect(4, 4, 32, 72), Qt::red, 4), 32 * 72 - 8);
    EXPECT_GT(pixelsNear(sheet, QRect(44, 4, 32, 72), Qt::blue, 4), 32 * 72 - 8);
}

TEST_F(AnimationPackageTest, refusesTheMainThreadAndCellsOutsideTheSheet)
{
    const auto package = AnimationPackage::open(fixture("shapes.json"));
    VectorAnimation& brief = *package->animation(QStringLiteral("short"));
    QImage sheet(200, 200, QImage::Format_ARGB32_Premultiplied);
    // Calls the animation directly, not through the queue. std::invalid_argument is itself a
    // std::logic_error, so the sheet and cell must be valid for this to prove the thread check.
    EXPECT_THROW(brief.render(0, sheet, sheet.rect()), std::logic_error);
    EXPECT_THROW(render(brief, 0, sheet, QRect(100, 100, 200, 200)), std::invalid_argument);
    EXPECT_THROW(render(brief, 0, sheet, QRect(0, 0, 0, 0)), std::invalid_argument);
    QImage rgb(200, 200, QImage::Format_RGB32);
    EXPECT_THROW(render(brief, 0, rgb, rgb.rect()), std::invalid_argument);
}

struct BrokenCase {
    const char* name;
    const char* text;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BrokenCase.
void PrintTo(const BrokenCase& test, std::ostream* out)
{
    *out << test.name;
}

class BrokenPackage : public ::testing::TestWithParam<BrokenCase> { };

TEST_P(BrokenPackage, isRefusedWhole)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("package.json"));
    testing::writeFile(path, GetParam().text);
    EXPECT_THROW(AnimationPackage::open(path), AnimationError);
}

// The first three cases fail in simdjson, whose error open() turns into AnimationError.
// "noStartFrame" lacks "ip"; "notLottie" has it and so gets as far as rlottie. The names become
// test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AnimationPackage, BrokenPackage,
    ::testing::Values(BrokenCase { "notJson", "{\"a\": " }, BrokenCase { "notAnObject", "[1, 2]" },
        BrokenCase { "memberNotAnAnimation", "{\"a\": 3}" },
        BrokenCase { "noStartFrame", "{\"a\": {\"fr\": 60, \"op\": 30, \"w\": 10, \"h\": 10, \"layers\": []}}" },
        BrokenCase { "notLottie", "{\"a\": {\"ip\": 0, \"what\": true}}" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AnimationPackageFile, thatIsMissingFailsWithTheSystemsError)
{
    QTemporaryDir folder;
    try {
        (void)AnimationPackage::open(folder.filePath(QStringLiteral("none.json")));
        // Reached only when nothing was thrown. The try block stands in for EXPECT_THROW because
        // the error's code is checked as well.
        FAIL() << "opened a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.error(), ENOENT);
    }
}

} // namespace
} // namespace veltrin::platform
