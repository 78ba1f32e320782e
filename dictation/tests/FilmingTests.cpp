/*
 * Checks Filming from its creation with a first frame to the removal of its file. One group of
 * cases fixes where the square crop starts and how it follows a mouth; the others add frames at
 * times on a 25-per-second grid, finish the movie and read the file back. Start times are ten
 * seconds rather than zero, so a movie that kept the capture's own times would fail. Each test
 * sets up a TemporaryHome before it creates a Filming.
 */
#include "dictation/Filming.hpp"

#include "platform/core/Paths.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/MovieFile.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <limits>
#include <sys/stat.h>

namespace veltrin {
namespace {

using platform::BgraFrame;
using platform::MediaTime;

// A red frame whose `green` part is green.
BgraFrame frame(QSize size, QRect green = {}, platform::Colorimetry colour = {})
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The painter is a temporary that ends with this statement, so painting is over before the
    // image is read. The default empty rectangle paints nothing and leaves the frame red.
    QPainter(&image).fillRect(green, Qt::green);
    return BgraFrame::fromImage(image, colour);
}

const MediaTime tenSeconds = MediaTime::fromNanoseconds(10'000'000'000);

MediaTime gridTime(int index)
{
    // Index 7 is 7/25 s after the start, which is 10.28 s.
    return tenSeconds + MediaTime(index, 25);
}

mode_t modeOf(const QString& path)
{
    // lstat looks at the path itself and does not follow a link. A missing file gives 0, which
    // matches neither of the modes expected below.
    struct stat info { };
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 0777 : 0;
}

struct Start {
    const char* name;
    QSize frame;
    QRect crop;
};

class FilmingStartTest : public ::testing::TestWithParam<Start> {
    testing::TemporaryHome m_home;
};

// The frame given to create() sets the size and the crop but is not a picture of the movie: last()
// stays empty until add() takes one.
TEST_P(FilmingStartTest, CropsTheCentredSquareOfTheFirstFrame)
{
    const auto filming = Filming::create(frame(GetParam().frame), tenSeconds);
    ASSERT_TRUE(filming);
    EXPECT_EQ(filming->crop(), GetParam().crop);
    EXPECT_EQ(filming->size(), GetParam().frame);
    EXPECT_EQ(filming->start(), tenSeconds);
    EXPECT_FALSE(filming->last());
}

// The side is the shorter edge, at most 768 and rounded down to an even number, and the corner is
// half of what is left over, rounded down. For 1920 × 1080 that is (1920 - 768) / 2 = 576 and
// (1080 - 768) / 2 = 156; for 641 × 481 the side is 480 and the left edge 80.5, so 80.
INSTANTIATE_TEST_SUITE_P(Frames, FilmingStartTest,
    ::testing::Values(Start { "hd720", { 1280, 720 }, { 280, 0, 720, 720 } },
        Start { "hd1080AtMost768", { 1920, 1080 }, { 576, 156, 768, 768 } },
        Start { "portrait", { 720, 1280 }, { 0, 280, 720, 720 } },
        Start { "oddSideRoundedDown", { 641, 481 }, { 80, 0, 480, 480 } },
        Start { "smallest", { 3, 2 }, { 0, 0, 2, 2 } }),
    [](const auto& info) { return std::string(info.param.name); });

// One edge below 2 is enough to refuse the frame, however long the other is, and the refusal must
// leave no file behind.
TEST(Filming, GivesNoMovieForAFrameUnder2x2)
{
    testing::TemporaryHome home;
    EXPECT_FALSE(Filming::create(frame({ 1, 1 }), tenSeconds));
    EXPECT_FALSE(Filming::create(frame({ 1280, 1 }), tenSeconds));
    EXPECT_TRUE(QDir(platform::Paths::privateTemporary()).isEmpty());
}

struct Mouth {
    const char* name;
    QSize frame;
    QPointF mouth;
    QPoint crop;
};

class FilmingFollowTest : public ::testing::TestWithParam<Mouth> {
    testing::TemporaryHome m_home;
};

// Following moves the square but must not resize it, since a movie has one picture size.
TEST_P(FilmingFollowTest, CentresTheCropOnTheMouthInsideTheFrame)
{
    const auto filming = Filming::create(frame(GetParam().frame), tenSeconds);
    ASSERT_TRUE(filming);
    const QSize side = filming->crop().size();
    filming->follow(GetParam().mouth);
    EXPECT_EQ(filming->crop().topLeft(), GetParam().crop);
    EXPECT_EQ(filming->crop().size(), side);
}

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();

// The corner is the mouth less half the side, rounded and then held inside the frame. At 1280 ×
// 720 half the side is 360: 1250 gives 890, held to 1280 - 720 = 560, and 640.5 gives 280.5,
// rounded to 281. An axis without spare room stays at 0. Not-a-number goes to 0 and infinity to
// the far edge.
INSTANTIATE_TEST_SUITE_P(Mouths, FilmingFollowTest,
    ::testing::Values(Mouth { "leftEdge", { 1280, 720 }, { 100, 360 }, { 0, 0 } },
        Mouth { "rightEdge", { 1280, 720 }, { 1250, 360 }, { 560, 0 } },
        Mouth { "sidewaysOnly", { 1280, 720 }, { 500, 100 }, { 140, 0 } },
        Mouth { "halfAwayFromZero", { 1280, 720 }, { 640.5, 360 }, { 281, 0 } },
        Mouth { "notANumber", { 1280, 720 }, { nan, nan }, { 0, 0 } },
        Mouth { "infinite", { 1280, 720 }, { infinity, -infinity }, { 560, 0 } },
        Mouth { "upAndDown", { 1920, 1080 }, { 960, 1000 }, { 576, 312 } },
        Mouth { "top", { 1920, 1080 }, { 700, 100 }, { 316, 0 } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Filming, WritesAPrivateMovieOfTheGridFromItsStart)
{
    testing::TemporaryHome home;
    // The mouth is at the left edge: the green square there is the picture.
    const BgraFrame picture = frame({ 1280, 720 }, { 0, 0, 720, 720 }, { 1, 1, 1 });
    auto filming = Filming::create(picture, tenSeconds);
    ASSERT_TRUE(filming);
    // Without this the crop would start at 280 and its right part, past the green square, would be
    // red.
    filming->follow({ 100, 360 });
    std::vector<double> expected;
    for (int index = 0; index < 25; ++index) {
        // The writer takes frames at its own pace, so each one waits until it is ready.
        ASSERT_TRUE(testing::waitUntil([&] { return filming->isReadyForMoreMediaData(); }));
        if (index == 7) {
            filming->add(frame({ 640, 480 }), gridTime(index)); // another size: dropped
            EXPECT_EQ(filming->last(), gridTime(6));
            // Index 7 is left out of the expected times, so the movie must show a gap from 0.24 to
            // 0.32 s and hold 24 pictures.
            continue;
        }
        filming->add(picture, gridTime(index));
        EXPECT_EQ(filming->last(), gridTime(index));
        expected.push_back(index / 25.0);
    }

    const std::optional<QString> path = testing::finish(filming->finish());
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, filming->path());
    EXPECT_EQ(QFileInfo(*path).absolutePath(), platform::Paths::privateTemporary());
    EXPECT_TRUE(path->endsWith(QStringLiteral(".mov")));
    EXPECT_EQ(modeOf(*path), 0600u);
    EXPECT_EQ(modeOf(platform::Paths::privateTemporary()), 0700u);

    const auto movie = testing::readMovie(*path);
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->codec, QStringLiteral("h264"));
    EXPECT_EQ(movie->width, 720);
    EXPECT_EQ(movie->height, 720);
    EXPECT_DOUBLE_EQ(movie->rate, 25);
    // The sizes must agree before the loop indexes both lists.
    ASSERT_EQ(movie->times.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(movie->times[i], expected[i], 1e-9) << "picture " << i;
    EXPECT_NEAR(movie->end, 1.0, 1e-9); // frames at 10.00 ... 10.96 s end at 11.00 s
    EXPECT_EQ(movie->primaries, 1);
    ASSERT_FALSE(movie->firstLuma.isNull());
    // The two points lie near the left and right edges of the 720-pixel picture, so both are green
    // only if the crop followed the mouth. Green's BT.709 weight of 0.7152 in video range gives 16
    // + 219 × 0.7152, about 173; the margin allows for lossy coding.
    for (const QPoint at : { QPoint(1, 360), QPoint(718, 360) })
        EXPECT_NEAR(qGray(movie->firstLuma.pixel(at)), 173, 4) << at.x(); // BT.709 green

    // The file lives no longer than its Filming, even when finished, so whoever keeps the movie
    // must take it before the release.
    filming.reset();
    EXPECT_FALSE(QFileInfo::exists(*path));
}

TEST(Filming, GivesNothingAndRemovesTheFileWithoutAPicture)
{
    testing::TemporaryHome home;
    auto filming = Filming::create(frame({ 1280, 720 }), tenSeconds);
    ASSERT_TRUE(filming);
    const QString path = filming->path();
    EXPECT_TRUE(QFileInfo::exists(path));
    filming->add(frame({ 1920, 1080 }), tenSeconds); // another size
    // 9.96 s is one grid step before the start at 10 s.
    filming->add(frame({ 1280, 720 }), MediaTime::fromNanoseconds(9'960'000'000)); // before the start
    EXPECT_FALSE(filming->last());
    // With no picture taken, finish() itself removes the file; the Filming is still alive when its
    // absence is checked.
    EXPECT_EQ(testing::finish(filming->finish()), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(path));
}

// Here a picture was taken but finish() is not called, so the release alone has to clean up.
TEST(Filming, RemovesAnUnfinishedMovieWhenReleased)
{
    testing::TemporaryHome home;
    auto filming = Filming::create(frame({ 1280, 720 }), tenSeconds);
    ASSERT_TRUE(filming);
    filming->add(frame({ 1280, 720 }), tenSeconds);
    ASSERT_TRUE(filming->last());
    const QString path = filming->path();
    filming.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
}

} // namespace
} // namespace veltrin
