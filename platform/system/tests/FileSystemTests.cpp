#include "platform/system/FileError.hpp"
#include "platform/system/FileSystem.hpp"
#include "platform/system/PosixFileSystem.hpp"
#include "tests/support/FixtureFiles.hpp"

#include "tests/support/FullDisk.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace veltrin::platform {
namespace {

using testing::modeOf;
using testing::readFile;
using testing::writeFile;

// The error number of the FileError `operation` throws, with the path it names; 0 when it succeeds.
std::pair<int, QString> failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const FileError& error) {
        return { error.error(), error.path() };
    }
    // The empty path makes success a pair as well. An exception of another type is not caught here
    // and fails the test.
    return { 0, QString() };
}

class FileSystemTest : public ::testing::Test {
protected:
    [[nodiscard]] QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // Made anew for each test and deleted with the fixture, so names such as "file" or "gone" can
    // be used again without clashing.
    QTemporaryDir m_dir;
    PosixFileSystem m_files;
};

TEST_F(FileSystemTest, appendMakesAPrivateFileAndThenAddsToItsEnd)
{
    const QString log = at(QStringLiteral("log"));
    m_files.append(log, "one\n");
    EXPECT_EQ(modeOf(log), 0600u);
    m_files.append(log, "two\n");
    EXPECT_EQ(readFile(log), "one\ntwo\n");

    const QString shared = at(QStringLiteral("shared"));
    writeFile(shared, "kept\n", 0644);
    // The mode 0600 is for a file that append makes itself; one that is already there must keep
    // its own mode, here 0644.
    m_files.append(shared, "added\n");
    EXPECT_EQ(readFile(shared), "kept\nadded\n");
    EXPECT_EQ(modeOf(shared), 0644u);
}

TEST_F(FileSystemTest, appendIntoAMissingFolderFailsWithoutMakingIt)
{
    const QString log = at(QStringLiteral("missing/log"));
    // The path in the error is the log that was asked for, not the folder that is missing.
    EXPECT_EQ(failureOf([&] { m_files.append(log, "line\n"); }), std::pair(ENOENT, log));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("missing"))));
}

TEST_F(FileSystemTest, createFileNeverReplacesWhatIsThere)
{
    const QString file = at(QStringLiteral("file"));
    writeFile(file, "theirs", 0644);
    EXPECT_EQ(failureOf([&] { (void)m_files.createFile(file); }).first, EEXIST);
    EXPECT_EQ(readFile(file), "theirs");

    // A dangling link is not followed to make its target.
    const QString link = at(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(at(QStringLiteral("target")), link));
    // The link itself counts as something that is there, so the answer is EEXIST although its
    // target doesn't exist.
    EXPECT_EQ(failureOf([&] { (void)m_files.createFile(link); }).first, EEXIST);
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("target"))));
}

TEST_F(FileSystemTest, createFolderMakesAPrivateFolderOnlyWhereNothingIs)
{
    const QString folder = at(QStringLiteral("take"));
    m_files.createFolder(folder);
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(modeOf(folder), 0700u);

    EXPECT_EQ(failureOf([&] { m_files.createFolder(folder); }), std::pair(EEXIST, folder));
    writeFile(at(QStringLiteral("file")), "x");
    EXPECT_EQ(failureOf([&] { m_files.createFolder(at(QStringLiteral("file"))); }).first, EEXIST);
    // Just the last part of a path is made; a missing parent is an error, unlike with
    // Files::makeFolder.
    const QString deep = at(QStringLiteral("no/parent"));
    EXPECT_EQ(failureOf([&] { m_files.createFolder(deep); }), std::pair(ENOENT, deep));
}

TEST_F(FileSystemTest, renameReplacesTheTargetAndNamesAMissingSource)
{
    writeFile(at(QStringLiteral("new")), "new");
    writeFile(at(QStringLiteral("old")), "old");
    m_files.rename(at(QStringLiteral("new")), at(QStringLiteral("old")));
    EXPECT_EQ(readFile(at(QStringLiteral("old"))), "new");
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("new"))));

    const QString gone = at(QStringLiteral("gone"));
    // A rename has two paths, and the error must name the one that is missing. The target has to
    // survive the failed call.
    EXPECT_EQ(failureOf([&] { m_files.rename(gone, at(QStringLiteral("old"))); }), std::pair(ENOENT, gone));
    EXPECT_EQ(readFile(at(QStringLiteral("old"))), "new");
}

TEST_F(FileSystemTest, syncsFilesFoldersAndOpenFilesAndNamesWhatIsMissing)
{
    const QString folder = at(QStringLiteral("take"));
    m_files.createFolder(folder);
    const auto file = m_files.createFile(folder + QStringLiteral("/audio.wav"));
    ASSERT_EQ(file->write("RIFF"), 4);
    // Syncs through the open handle first, then the same file by its path while the handle is
    // still open, then the folder that holds its name.
    file->sync();
    m_files.syncFile(folder + QStringLiteral("/audio.wav"));
    m_files.syncFolder(folder);

    const QString gone = at(QStringLiteral("gone"));
    EXPECT_EQ(failureOf([&] { m_files.syncFile(gone); }), std::pair(ENOENT, gone));
    EXPECT_EQ(failureOf([&] { m_files.syncFolder(gone); }), std::pair(ENOENT, gone));
    // A file given as a folder must be refused with ENOTDIR, not quietly synced as a file.
    EXPECT_EQ(failureOf([&] { m_files.syncFolder(folder + QStringLiteral("/audio.wav")); }).first, ENOTDIR);
}

TEST_F(FileSystemTest, removesOneFileOrLinkOrOneEmptyFolder)
{
    writeFile(at(QStringLiteral("target")), "kept");
    ASSERT_TRUE(QFile::link(at(QStringLiteral("target")), at(QStringLiteral("link"))));
    m_files.removeFile(at(QStringLiteral("link")));
    // Asks about the link itself: QFileInfo::exists follows links and would answer for the target,
    // which is still there.
    EXPECT_FALSE(QFileInfo(at(QStringLiteral("link"))).isSymLink());
    EXPECT_EQ(readFile(at(QStringLiteral("target"))), "kept");
    m_files.removeFile(at(QStringLiteral("target")));
    EXPECT_FALSE(QFileInfo::exists(at(QStringLiteral("target"))));

    const QString folder = at(QStringLiteral("take"));
    m_files.createFolder(folder);
    writeFile(folder + QStringLiteral("/audio.wav"), "RIFF");
    // Systems differ in the error number for unlinking a folder, so any failure will do here.
    EXPECT_NE(failureOf([&] { m_files.removeFile(folder); }).first, 0);
    // removeFolder doesn't descend: the file inside has to go first, then the same call succeeds.
    EXPECT_EQ(failureOf([&] { m_files.removeFolder(folder); }), std::pair(ENOTEMPTY, folder));
    m_files.removeFile(folder + QStringLiteral("/audio.wav"));
    m_files.removeFolder(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(failureOf([&] { m_files.removeFile(folder); }), std::pair(ENOENT, folder));
}

TEST_F(FileSystemTest, entriesNameEachItemAsItIsAndNeverFollowALink)
{
    const QString samples = at(QStringLiteral("samples"));
    m_files.createFolder(samples);
    m_files.createFolder(samples + QStringLiteral("/take"));
    writeFile(samples + QStringLiteral("/file"), "x");
    ASSERT_TRUE(QFile::link(samples + QStringLiteral("/take"), samples + QStringLiteral("/folder link")));
    ASSERT_TRUE(QFile::link(samples + QStringLiteral("/file"), samples + QStringLiteral("/file link")));
    using Entry = FileSystem::Entry;
    auto entries = m_files.entries(samples);
    // A folder is read in no fixed order, so the entries are sorted by name before they are
    // compared with the list.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    EXPECT_EQ(entries,
        (QList<Entry> { { QStringLiteral("file"), Entry::Kind::file },
            { QStringLiteral("file link"), Entry::Kind::other }, { QStringLiteral("folder link"), Entry::Kind::other },
            { QStringLiteral("take"), Entry::Kind::folder } }));
    // An empty folder gives an empty list, so the "." and ".." entries must be left out.
    EXPECT_TRUE(m_files.entries(samples + QStringLiteral("/take")).isEmpty());

    const QString link = samples + QStringLiteral("/folder link");
    // The rule holds for the folder asked for too: a link to a folder is refused with ENOTDIR, not
    // listed.
    EXPECT_EQ(failureOf([&] { (void)m_files.entries(link); }), std::pair(ENOTDIR, link));
    const QString gone = at(QStringLiteral("gone"));
    EXPECT_EQ(failureOf([&] { (void)m_files.entries(gone); }), std::pair(ENOENT, gone));
}

TEST_F(FileSystemTest, modifiedIsTheTimeOfTheItemItself)
{
    const QString file = at(QStringLiteral("file"));
    writeFile(file, "x");
    // The 250 ms show that modified keeps milliseconds; a time cut to whole seconds would be 250
    // too small.
    const QDateTime then(QDate(2024, 3, 1), QTime(8, 30, 0, 250), Qt::UTC);
    QFile handle(file);
    ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
    ASSERT_TRUE(handle.setFileTime(then, QFileDevice::FileModificationTime));
    handle.close();
    EXPECT_EQ(m_files.modified(file), then.toMSecsSinceEpoch());

    // A link's own time, not its target's.
    ASSERT_TRUE(QFile::link(file, at(QStringLiteral("link"))));
    // The link has just been made, so its own time is now, while its target says 2024.
    EXPECT_NE(m_files.modified(at(QStringLiteral("link"))), then.toMSecsSinceEpoch());
    const QString gone = at(QStringLiteral("gone"));
    EXPECT_EQ(failureOf([&] { (void)m_files.modified(gone); }), std::pair(ENOENT, gone));
}

// One append that runs out of room: what the file holds before it and how many bytes of the
// 25-byte line still fit.
struct CutCase {
    const char* name;
    QByteArray before; // the file's bytes before the append; null: no file
    qint64 room; // bytes the disk still takes
};

// Lets a failed case be reported by its name instead of by the raw bytes of the struct.
void PrintTo(const CutCase& c, std::ostream* out)
{
    *out << c.name;
}

class AppendOnAFullDisk : public FileSystemTest, public ::testing::WithParamInterface<CutCase> { };

// A write that fails part-way must leave no partial line, or the next line
// would run into it and be spoilt as well.
TEST_P(AppendOnAFullDisk, leavesTheFileAsItWasAndTheNextAppendOnACleanLine)
{
    const CutCase& c = GetParam();
    const QString log = at(QStringLiteral("log"));
    if (!c.before.isNull())
        writeFile(log, c.before, 0600);
    veltrin::testing::FullDisk disk;

    disk.setRoom(c.room);
    EXPECT_EQ(failureOf([&] { disk.append(log, "a line that does not fit\n"); }), std::pair(ENOSPC, log));
    // A file that the failed append had to make counts as empty afterwards, hence the empty array
    // for a null before.
    EXPECT_EQ(readFile(log), c.before.isNull() ? QByteArray() : c.before);

    disk.setRoom(std::nullopt);
    disk.append(log, "next\n");
    // With half a line left behind, the case halfWay would read "first\na line that next\n" here
    // instead of "first\nnext\n".
    EXPECT_EQ(readFile(log), (c.before.isNull() ? QByteArray() : c.before) + "next\n");
}

// The line has 24 characters and a line feed. Room for 0 writes nothing, 12 stops after "a line
// that ", and 24 lacks just the line feed, which would be the hardest to notice.
INSTANTIATE_TEST_SUITE_P(Cases, AppendOnAFullDisk,
    ::testing::Values(CutCase { "noRoomAtAll", "first\n", 0 }, CutCase { "halfWay", "first\n", 12 },
        CutCase { "allButTheLineFeed", "first\n", 24 }, CutCase { "intoANewFile", QByteArray(), 12 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FileSystem, sharedIsTheMachinesUnlessReplaced)
{
    EXPECT_NE(dynamic_cast<PosixFileSystem*>(&FileSystem::shared()), nullptr);
    {
        veltrin::testing::FullDisk disk;
        // Making a FullDisk is enough to put it in place, and leaving the scope brings the real
        // one back. Code that calls shared() can so be tested without being handed a file system.
        EXPECT_EQ(&FileSystem::shared(), &disk);
    }
    EXPECT_NE(dynamic_cast<PosixFileSystem*>(&FileSystem::shared()), nullptr);
}

} // namespace
} // namespace veltrin::platform
