/*
 * Writes real movies into a temporary folder and reads them back, so the checks rest on the
 * finished file and not on the writer's own account. Pictures go in by grid index, 25 to the
 * second, and finish() must succeed before a movie is read. The other tests cover how the writer
 * treats its file: how it is created, what is refused, and when it is removed. Failing writes are
 * simulated by a replacement write function that holds the writing thread back until the test lets
 * it fail.
 */
#include "platform/media/MovieWriter.hpp"

#include "tests/support/Finish.hpp"
#include "tests/support/MovieFile.hpp"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

using testing::finish;
using testing::readMovie;

const QRect square(280, 0, 720, 720);

// A red 1280 x 720 frame whose square at (280, 0) is green, so a crop taken
// anywhere else shows red at one of its edges.
BgraFrame greenSquare(Colorimetry colour = {})
{
    QImage image(1280, 720, QImage::Format_RGB32);
    image.fill(Qt::red);
    // The temporary painter is destroyed at the end of this statement, so painting has ended
    // before the image is read below.
    QPainter(&image).fillRect(square, Qt::green);
    return BgraFrame::fromImage(image, colour);
}

class MovieWriterTest : public ::testing::Test {
protected:
    [[nodiscard]] QString path(const QString& name = QStringLiteral("take.mov")) const
    {
        return m_folder.filePath(name);
    }

private:
    // GoogleTest builds a new fixture for each test, so each one starts in an empty folder, which
    // is deleted with its files afterwards.
    QTemporaryDir m_folder;
};

TEST_F(MovieWriterTest, WritesTheGridPicturesAsAnH264QuickTimeMovie)
{
    MovieWriter writer(path(), 720, {});
    const BgraFrame frame = greenSquare();
    std::vector<double> expected;
    for (int index = 0; index < 25; ++index) {
        // The index goes on counting over the gap: the picture after 6 (0.24 s) is 8, expected at
        // 0.32 s. Later pictures must not slide forward to fill it.
        if (index == 7)
            continue; // a dropped frame: a gap in the movie
        // The queue holds three pictures: wait for room as a camera's pace would give it.
        ASSERT_TRUE(testing::waitUntil([&] { return writer.isReadyForMoreMediaData(); }));
        ASSERT_TRUE(writer.append(frame, square.topLeft(), index));
        expected.push_back(index / 25.0);
    }
    ASSERT_TRUE(finish(writer.finish()));

    // Read while the writer is still alive, because its destructor removes the file.
    const auto movie = readMovie(writer.path());
    ASSERT_TRUE(movie);
    EXPECT_TRUE(movie->container.contains(QStringLiteral("mov")));
    EXPECT_EQ(movie->codec, QStringLiteral("h264"));
    EXPECT_EQ(movie->width, 720);
    EXPECT_EQ(movie->height, 720);
    EXPECT_DOUBLE_EQ(movie->rate, 25);
    EXPECT_EQ(movie->timeScale, 25);
    ASSERT_EQ(movie->times.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(movie->times[i], expected[i], 1e-9) << "packet " << i;
    EXPECT_NEAR(movie->end, 1.0, 1e-9); // one step after the last picture at 0.96 s

    // The picture is the square, edge to edge: BT.601 green has luma 145, red 81.
    ASSERT_FALSE(movie->firstLuma.isNull());
    // The points lie one pixel inside each edge. The square fills the frame's whole height, so a
    // misplaced crop would show red at the left or right point, and 81 is far outside the
    // tolerance of 4 around 145.
    for (const QPoint at : { QPoint(1, 360), QPoint(718, 360), QPoint(360, 1), QPoint(360, 718) })
        EXPECT_NEAR(qGray(movie->firstLuma.pixel(at)), 145, 4) << at.x() << "," << at.y();
}

// One colour given to both the writer and the frame, with what the file must then say. The luma
// check catches a file whose tags and pixels disagree: pure green is 16 + 219 x 0.587, about 145,
// under the BT.601 matrix, and 16 + 219 x 0.7152, about 173, under BT.709.
struct ColourCase {
    const char* name;
    Colorimetry colour;
    int primaries, transfer, matrix; // tags read back
    int greenLuma; // the pixels follow the tagged matrix
};

class MovieColourTest : public MovieWriterTest, public ::testing::WithParamInterface<ColourCase> { };

TEST_P(MovieColourTest, TagsTheColourOnlyWhenAllThreeAreKnown)
{
    const ColourCase& c = GetParam();
    MovieWriter writer(path(), 720, c.colour);
    ASSERT_TRUE(writer.append(greenSquare(c.colour), square.topLeft(), 0));
    ASSERT_TRUE(finish(writer.finish()));

    const auto movie = readMovie(writer.path());
    ASSERT_TRUE(movie);
    EXPECT_EQ(movie->primaries, c.primaries);
    EXPECT_EQ(movie->transfer, c.transfer);
    EXPECT_EQ(movie->matrix, c.matrix);
    ASSERT_FALSE(movie->firstLuma.isNull());
    EXPECT_NEAR(qGray(movie->firstLuma.pixel(360, 360)), c.greenLuma, 4);
}

// An unknown colour reads back as 2, 2, 2 with BT.601 pixels. A single missing or unnamed
// component gives the same result, so { 1, 1, nothing } must not keep its two known tags. The case
// names become test names, where GoogleTest accepts only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Colours, MovieColourTest,
    ::testing::Values(ColourCase { "unknown", {}, 2, 2, 2, 145 }, ColourCase { "bt709", { 1, 1, 1 }, 1, 1, 1, 173 },
        ColourCase { "bt601", { 6, 6, 6 }, 6, 6, 6, 145 },
        ColourCase { "matrixMissing", { 1, 1, std::nullopt }, 2, 2, 2, 145 },
        ColourCase { "transferMissing", { 1, std::nullopt, 1 }, 2, 2, 2, 145 },
        ColourCase { "unnamedCodePoint", { 1, 1, 99 }, 2, 2, 2, 145 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MovieWriterTest, MakesAPrivateFileOfItsOwn)
{
    MovieWriter writer(path(), 720, {});
    struct stat info { };
    // lstat does not follow links, so a link at this path would fail the regular file check. No
    // picture has been appended yet: the file and its mode come from the constructor.
    ASSERT_EQ(::lstat(QFile::encodeName(writer.path()).constData(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(MovieWriterTest, NeverTakesANameThatExists)
{
    QFile existing(path(QStringLiteral("existing.mov")));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("kept");
    existing.close();
    // The constructor must throw without truncating the file, which the read below confirms.
    EXPECT_THROW(MovieWriter(existing.fileName(), 720, {}), MovieError);
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("kept"));

    // A planted link, to a file or to nowhere, is refused and never followed.
    const QString victim = path(QStringLiteral("victim"));
    for (const QString& target : { existing.fileName(), victim }) {
        const QString link = path(QStringLiteral("link.mov"));
        // The first round leaves its link in place, and QFile::link does not overwrite an existing
        // name.
        QFile::remove(link);
        ASSERT_TRUE(QFile::link(target, link));
        EXPECT_THROW(MovieWriter(link, 720, {}), MovieError);
        // The link itself must survive too: refusing does not mean replacing it.
        EXPECT_TRUE(QFileInfo(link).isSymLink());
    }
    // Opening the dangling link for creation would have made this file.
    EXPECT_FALSE(QFileInfo::exists(victim));
    EXPECT_EQ(QFileInfo(existing.fileName()).size(), 4);
}

TEST_F(MovieWriterTest, RefusesWhatItCannotPlaceAndLeavesNothingOnFailure)
{
    // An odd side, an empty side and a folder that does not exist each throw from the constructor,
    // and the check after them shows that no file stays behind at the path.
    EXPECT_THROW(MovieWriter(path(), 719, {}), MovieError);
    EXPECT_THROW(MovieWriter(path(), 0, {}), MovieError);
    EXPECT_THROW(MovieWriter(path(QStringLiteral("missing/take.mov")), 720, {}), MovieError);
    EXPECT_FALSE(QFileInfo::exists(path()));

    MovieWriter writer(path(), 720, {});
    const BgraFrame frame = greenSquare();
    // The 720 square must lie wholly inside the 1280 x 720 frame: 561 + 720 is 1281, one column
    // too many, while 560 + 720 is 1280 and is accepted below.
    EXPECT_FALSE(writer.append(frame, { 561, 0 }, 0)); // past the right edge
    EXPECT_FALSE(writer.append(frame, { 0, 1 }, 0)); // past the bottom
    EXPECT_FALSE(writer.append(frame, { -1, 0 }, 0));
    EXPECT_FALSE(writer.append(frame, square.topLeft(), -1));
    // The refusals above leave the writer usable, and the first picture need not have index 0.
    // From here on an index must be greater than 3.
    EXPECT_TRUE(writer.append(frame, { 560, 0 }, 3));
    EXPECT_FALSE(writer.append(frame, square.topLeft(), 3)); // not after the previous picture
    EXPECT_FALSE(writer.append(frame, square.topLeft(), 2));
}

// A disk that fills up once `fill()` is called: from then on every write
// fails with ENOSPC, but only once `release()` lets it, so the writer's thread
// cannot fail before the test has queued what it means to.
class FullDisk {
public:
    // The returned function keeps a pointer to this object, so the disk must outlive the writer
    // that uses it.
    [[nodiscard]] MovieWriter::Write write()
    {
        return [this](int descriptor, const void* bytes, std::size_t size) -> ssize_t {
            std::unique_lock lock(m_mutex);
            if (!m_full)
                return ::write(descriptor, bytes, size);
            // The wait gives up the mutex, so release() can take it. Once m_failing is set the
            // condition holds at once, and later writes fail without waiting.
            m_released.wait(lock, [&] { return m_failing; });
            // Set after the wait, so that nothing the wait does can overwrite it.
            errno = ENOSPC;
            return -1;
        };
    }
    void fill()
    {
        const std::lock_guard lock(m_mutex);
        m_full = true;
    }
    void release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_failing = true;
        }
        // Notified after the mutex is given up, so a woken thread does not block on it again
        // straight away.
        m_released.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_full = false;
    bool m_failing = false;
};

TEST_F(MovieWriterTest, AnswersFalseWhenTheMovieCannotBeWritten)
{
    const BgraFrame frame = greenSquare();
    FullDisk disk;
    auto writer = std::make_unique<MovieWriter>(path(), 720, Colorimetry {}, disk.write());
    // Filled only after construction, so anything the constructor writes still reaches the file
    // and cannot wait for a release() that comes later.
    disk.fill();
    // Three pictures fit the queue even though no write can complete, so there is no need to wait
    // for room.
    for (int index = 0; index < 3; ++index)
        ASSERT_TRUE(writer->append(frame, square.topLeft(), index));
    disk.release();
    // The appends were already accepted, so the failure shows here, as the answer of finish().
    EXPECT_FALSE(finish(writer->finish()));
    EXPECT_FALSE(writer->isReadyForMoreMediaData());
    writer.reset();
    EXPECT_FALSE(QFileInfo::exists(path()));
}

TEST_F(MovieWriterTest, RemovesItsFileWhenCancelledOrLetGo)
{
    const BgraFrame frame = greenSquare();
    {
        MovieWriter writer(path(), 720, {});
        ASSERT_TRUE(writer.append(frame, square.topLeft(), 0));
        // Cancelling removes the file at once, not just at destruction, and the writer then
        // answers false to everything.
        writer.cancel();
        EXPECT_FALSE(QFileInfo::exists(path()));
        EXPECT_FALSE(writer.isReadyForMoreMediaData());
        EXPECT_FALSE(writer.append(frame, square.topLeft(), 1));
        EXPECT_FALSE(finish(writer.finish()));
    }
    {
        // Dropped without finish() or cancel(): the destructor has to clean up.
        MovieWriter writer(path(), 720, {});
        ASSERT_TRUE(writer.append(frame, square.topLeft(), 0));
    }
    EXPECT_FALSE(QFileInfo::exists(path()));
    {
        MovieWriter writer(path(), 720, {});
        ASSERT_TRUE(writer.append(frame, square.topLeft(), 0));
        ASSERT_TRUE(finish(writer.finish()));
        EXPECT_FALSE(writer.isReadyForMoreMediaData());
        // A second finish() answers false but must not harm the finished movie.
        EXPECT_FALSE(finish(writer.finish()));
        EXPECT_TRUE(QFileInfo::exists(path()));
    }
    // Even a finished movie goes with its writer, so whoever wants to keep it must take it before
    // the writer is destroyed.
    EXPECT_FALSE(QFileInfo::exists(path()));
}

} // namespace
} // namespace veltrin::platform
