/*
 * Checks a removal in two steps: remove renames a folder into a holding folder, so that it leaves
 * its place at once, and its contents are deleted later. Each test puts the LaterRemoval in a
 * scope of its own, because the deletion is known to be finished once the object is destroyed. The
 * holding folder on disk is all that passes from one run to the next, so anything left there is
 * picked up by the next object.
 */
#include "platform/system/FileError.hpp"
#include "platform/system/LaterRemoval.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/RecordingFileSystem.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace veltrin::platform {
namespace {

void write(const QString& path)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("bytes");
}

// Hidden entries and dangling links are listed too, so an empty list means that the folder is
// really empty.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// A folder with a file, a folder and a link to a file outside it leaves its
// place at once; afterwards the holding folder is empty and the link's
// target is still there.
TEST(LaterRemoval, AFolderLeavesAtOnceAndIsRemovedWithoutFollowingLinks)
{
    QTemporaryDir home;
    const QString take = home.filePath(QStringLiteral("samples/take"));
    ASSERT_TRUE(QDir().mkpath(take + QStringLiteral("/inner")));
    write(take + QStringLiteral("/audio.wav"));
    write(take + QStringLiteral("/inner/more"));
    write(home.filePath(QStringLiteral("outside")));
    ASSERT_TRUE(QFile::link(home.filePath(QStringLiteral("outside")), take + QStringLiteral("/link")));
    const QString holding = home.filePath(QStringLiteral("samples.removing"));
    {
        LaterRemoval removal(holding);
        removal.remove(take);
        EXPECT_FALSE(QFileInfo::exists(take));
        struct stat status { };
        ASSERT_EQ(::stat(QFile::encodeName(holding).constData(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0700u);
        // The folder has already been moved away, so a second request finds nothing to rename and
        // throws.
        EXPECT_THROW(removal.remove(take), FileError);
    }
    EXPECT_EQ(entriesOf(holding), QStringList());
    EXPECT_TRUE(QFileInfo::exists(home.filePath(QStringLiteral("outside"))));
    EXPECT_EQ(entriesOf(home.filePath(QStringLiteral("samples"))), QStringList());
}

// What an earlier run moved aside and never removed goes with the next run.
TEST(LaterRemoval, WhatAnEarlierRunLeftIsRemoved)
{
    QTemporaryDir home;
    const QString holding = home.filePath(QStringLiteral("samples.removing"));
    ASSERT_TRUE(QDir().mkpath(holding + QStringLiteral("/left/inner")));
    write(holding + QStringLiteral("/left/inner/file"));
    write(holding + QStringLiteral("/.hidden"));
    {
        // No call to remove is needed: making and destroying the object clears what the holding
        // folder contains, hidden files included.
        LaterRemoval removal(holding);
    }
    EXPECT_EQ(entriesOf(holding), QStringList());
}

// Every step is the file system's: a removal it refuses leaves the folder set
// aside, says so once, and the next run removes it.
TEST(LaterRemoval, GoesThroughTheFileSystemAndARefusedRemovalWaitsForTheNextRun)
{
    QTemporaryDir home;
    const QString take = home.filePath(QStringLiteral("samples/take"));
    ASSERT_TRUE(QDir().mkpath(take));
    write(take + QStringLiteral("/audio.wav"));
    const QString holding = home.filePath(QStringLiteral("samples.removing"));
    {
        testing::RecordingFileSystem files(home.path());
        // Just the deletion of files is refused. The rename still succeeds, so the folder leaves
        // its place but can't be emptied.
        files.before([](const QString& call) {
            if (call.startsWith(QStringLiteral("removeFile ")))
                throw FileError(QStringLiteral("remove"), call, EIO);
        });
        const testing::LogCapture log;
        {
            LaterRemoval removal(holding);
            removal.remove(take);
        }
        // Read after the object is gone, when no more calls can follow. The calls name paths
        // relative to home.
        const QStringList calls = files.calls();
        ASSERT_GE(calls.size(), 4) << calls.join(u'\n').toStdString();
        // The holding folder is looked through first for leftovers and is made when the first
        // folder needs it.
        EXPECT_EQ(calls.mid(0, 2).join(u'\n').toStdString(), "entries samples.removing\ncreateFolder samples.removing");
        EXPECT_TRUE(calls.at(2).startsWith(QStringLiteral("rename samples/take samples.removing/")))
            << calls.at(2).toStdString();
        std::vector<testing::LogLine> lines = log.lines();
        std::erase_if(lines, [](const testing::LogLine& line) { return line.category != QStringLiteral("files"); });
        ASSERT_EQ(lines.size(), 1U);
        EXPECT_TRUE(lines.front().message.startsWith(QStringLiteral("A folder set aside for removal stays")));
        EXPECT_EQ(entriesOf(holding).size(), 1);
    }
    {
        // The refusing file system is gone by now, so the same folder can be deleted.
        LaterRemoval removal(holding);
    }
    EXPECT_EQ(entriesOf(holding), QStringList());
}

} // namespace
} // namespace veltrin::platform
