/*
 * Checks the operations on whole trees and whole files against a real temporary folder, with
 * links, pipes, devices and read-only folders as the hard cases. Most tests build a small tree,
 * run one operation and then look at both the result and what had to stay untouched, such as the
 * target of a link. Expected failures go through errorOf, which reduces them to an error number.
 * FilesTest opens up the folders again before its temporary folder is deleted, because makeTree
 * leaves one that can't be written to.
 */
#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"
#include "platform/system/ReplacementFolder.hpp"
#include "tests/support/FixtureFiles.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

using testing::describeTree;
using testing::linkTarget;
using testing::modeOf;
using testing::readFile;
using testing::writeFile;

// Gives the error number of the FileError that the operation throws, or 0 when it throws nothing.
// Other exceptions pass through and fail the test.
int errorOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const FileError& error) {
        return error.error();
    }
    return 0;
}

class FilesTest : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    // A bundle-like tree with the cases a copy must keep.
    QString makeTree()
    {
        writeFile(at(QStringLiteral("source/Contents/Info.plist")), "plist", 0644);
        writeFile(at(QStringLiteral("source/Contents/bin/Program")), "program", 0755);
        writeFile(at(QStringLiteral("source/Contents/Resources/private")), "secret", 0600);
        writeFile(at(QStringLiteral("source/Contents/Locked/inside")), "inside", 0444);
        QDir().mkpath(at(QStringLiteral("source/Contents/Empty")));
        // The first link is relative and must be copied with its text unchanged. The second is
        // absolute and leads out of the tree; it dangles unless the test has made "outside"
        // beforehand.
        QFile::link(QStringLiteral("bin/Program"), at(QStringLiteral("source/Contents/Relative")));
        QFile::link(at(QStringLiteral("outside")), at(QStringLiteral("source/Contents/Absolute")));
        ::chmod(QFile::encodeName(at(QStringLiteral("source/Contents/Empty"))).constData(), 0700);
        ::chmod(QFile::encodeName(at(QStringLiteral("source/Contents/Locked"))).constData(), 0555);
        // The modes of the folders are set last, since nothing more could be put into Locked by a
        // non-root user once it is 0555.
        return at(QStringLiteral("source"));
    }

    // Read-only folders would keep a non-root user from cleaning up.
    void TearDown() override
    {
        // Runs before m_dir is destroyed, so its clean-up finds folders it can empty, also in
        // copies that kept the mode 0555.
        QDirIterator it(m_dir.path(), QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            ::chmod(QFile::encodeName(it.next()).constData(), 0700);
    }

    QTemporaryDir m_dir;
};

TEST_F(FilesTest, copyKeepsModesLinksAndContents)
{
    const QString source = makeTree();
    // Locked is 0555 in the copy as well, so the file inside must be written before its folder
    // gets its final mode.
    Files::copyTree(source, at(QStringLiteral("copy")));
    const QString copied = describeTree(at(QStringLiteral("copy")));
    EXPECT_EQ(copied, describeTree(source));
    // The link and the mode are also checked directly, so these two don't depend on what
    // describeTree shows.
    EXPECT_EQ(linkTarget(at(QStringLiteral("copy/Contents/Relative"))), QStringLiteral("bin/Program"));
    EXPECT_EQ(modeOf(at(QStringLiteral("copy/Contents/Locked"))), 0555u);
}

TEST_F(FilesTest, copyDropsSetUserAndGroupIdentity)
{
    // 06755 is 0755 with the set-user bit (04000) and the set-group bit (02000); the copy must
    // keep just the 0755.
    writeFile(at(QStringLiteral("tool")), "tool", 06755);
    Files::copyTree(at(QStringLiteral("tool")), at(QStringLiteral("copy")));
    EXPECT_EQ(modeOf(at(QStringLiteral("copy"))), 0755u);
}

TEST_F(FilesTest, copyRefusesSpecialFilesAndAnExistingTarget)
{
    QDir().mkpath(at(QStringLiteral("source")));
    // Opening a pipe to copy its bytes would wait for a writer, so it has to be recognised by its
    // type and refused.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("source/pipe"))).constData(), 0644), 0);
    EXPECT_EQ(errorOf([&] { Files::copyTree(at(QStringLiteral("source")), at(QStringLiteral("copy"))); }), ENOTSUP);

    writeFile(at(QStringLiteral("file")), "new");
    writeFile(at(QStringLiteral("taken")), "old");
    EXPECT_EQ(errorOf([&] { Files::copyTree(at(QStringLiteral("file")), at(QStringLiteral("taken"))); }), EEXIST);
    EXPECT_EQ(readFile(at(QStringLiteral("taken"))), "old");
}

TEST_F(FilesTest, aCopyThatCannotBeWrittenNamesTheCopy)
{
    // A file-size limit makes the write fail as a full disk would.
    writeFile(at(QStringLiteral("large")), QByteArray(1 << 17, 'x'));
    // The file is 1 << 17 = 131072 bytes and the limit 4096, so the copy fails part-way.
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 4096;
    // The signal sent at the limit ends the process by default. Ignored, it lets write fail with
    // EFBIG, which is the error to be tested.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The outcome is kept and compared later, because the limit holds for the whole process and
    // must be lifted before the test goes on.
    int error = 0;
    QString path;
    try {
        Files::copyTree(at(QStringLiteral("large")), at(QStringLiteral("copy")));
    } catch (const FileError& failure) {
        error = failure.error();
        path = failure.path();
    }
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(error, EFBIG);
    // Source and copy are both open at that point; the error must name the one that couldn't be
    // written.
    EXPECT_EQ(path.toStdString(), at(QStringLiteral("copy")).toStdString());
}

TEST_F(FilesTest, removeNeverFollowsLinks)
{
    writeFile(at(QStringLiteral("outside/keep")), "keep");
    // Made after "outside", so the tree's absolute link now leads to a real folder. KeepLink adds
    // a link to a file, and neither target may be touched.
    const QString source = makeTree();
    QFile::link(at(QStringLiteral("outside/keep")), at(QStringLiteral("source/Contents/KeepLink")));
    Files::removeTree(source);
    EXPECT_FALSE(Files::exists(source));
    EXPECT_EQ(readFile(at(QStringLiteral("outside/keep"))), "keep");
    EXPECT_TRUE(Files::exists(at(QStringLiteral("outside"))));
}

TEST_F(FilesTest, removeOfALinkRemovesOnlyTheLink)
{
    writeFile(at(QStringLiteral("folder/keep")), "keep");
    QFile::link(at(QStringLiteral("folder")), at(QStringLiteral("link")));
    Files::removeTree(at(QStringLiteral("link")));
    EXPECT_FALSE(Files::exists(at(QStringLiteral("link"))));
    EXPECT_EQ(readFile(at(QStringLiteral("folder/keep"))), "keep");
    // Removing what is not there is an error, not a silent success.
    EXPECT_EQ(errorOf([&] { Files::removeTree(at(QStringLiteral("link"))); }), ENOENT);
}

TEST_F(FilesTest, exchangeSwapsTwoTreesAtomically)
{
    writeFile(at(QStringLiteral("a/name")), "a");
    writeFile(at(QStringLiteral("b/name")), "b");
    Files::exchange(at(QStringLiteral("a")), at(QStringLiteral("b")));
    EXPECT_EQ(readFile(at(QStringLiteral("a/name"))), "b");
    EXPECT_EQ(readFile(at(QStringLiteral("b/name"))), "a");
    // Both sides must exist: exchange doesn't fall back to a plain move when one is missing.
    EXPECT_EQ(errorOf([&] { Files::exchange(at(QStringLiteral("a")), at(QStringLiteral("missing"))); }), ENOENT);
}

TEST_F(FilesTest, moveNeverReplaces)
{
    writeFile(at(QStringLiteral("new")), "new");
    writeFile(at(QStringLiteral("old")), "old");
    // The opposite of FileSystem::rename, which replaces its target. The source is still there
    // after the refusal, as the next move shows.
    EXPECT_EQ(errorOf([&] { Files::move(at(QStringLiteral("new")), at(QStringLiteral("old"))); }), EEXIST);
    EXPECT_EQ(readFile(at(QStringLiteral("old"))), "old");
    Files::move(at(QStringLiteral("new")), at(QStringLiteral("moved")));
    EXPECT_EQ(readFile(at(QStringLiteral("moved"))), "new");
    EXPECT_FALSE(Files::exists(at(QStringLiteral("new"))));
}

TEST_F(FilesTest, makeFolderMakesParentsAndAcceptsAnExistingFolder)
{
    Files::makeFolder(at(QStringLiteral("one/two/three")));
    EXPECT_TRUE(QFileInfo(at(QStringLiteral("one/two/three"))).isDir());
    Files::makeFolder(at(QStringLiteral("one/two")));
    writeFile(at(QStringLiteral("file")), "x");
    // A file stands where a parent folder is needed, so the call fails with ENOTDIR and doesn't
    // replace it.
    EXPECT_EQ(errorOf([&] { Files::makeFolder(at(QStringLiteral("file/below"))); }), ENOTDIR);
}

TEST_F(FilesTest, existsCountsADanglingLinkAndWritableNeedsAFolder)
{
    QFile::link(at(QStringLiteral("nowhere")), at(QStringLiteral("dangling")));
    // exists asks about the link itself, so a link counts even when it leads nowhere.
    EXPECT_TRUE(Files::exists(at(QStringLiteral("dangling"))));
    EXPECT_FALSE(Files::exists(at(QStringLiteral("nowhere"))));
    EXPECT_TRUE(Files::isWritable(m_dir.path()));
    EXPECT_FALSE(Files::isWritable(at(QStringLiteral("nowhere"))));
    writeFile(at(QStringLiteral("file")), "x");
    // The file itself could be written to, but the question is whether something can be made
    // inside, which needs a folder.
    EXPECT_FALSE(Files::isWritable(at(QStringLiteral("file"))));
}

TEST_F(FilesTest, replacementFolderIsPrivateAndRemovedWithWhatItHolds)
{
    QString path;
    {
        const ReplacementFolder folder(m_dir.path());
        path = folder.path();
        // The folder lies directly in the one it was given, so moving things in and out stays on
        // one file system and needs no copy.
        EXPECT_EQ(QFileInfo(path).path(), QDir(m_dir.path()).absolutePath());
        EXPECT_EQ(modeOf(path), 0700u);
        makeTree();
        // The tree brings its 0555 folder along, so the destructor must also be able to empty
        // folders that are read-only.
        Files::move(at(QStringLiteral("source")), path + QStringLiteral("/left"));
    }
    EXPECT_FALSE(Files::exists(path));
    // Nothing is left, hidden or not: the source was moved away and the replacement folder went
    // with what it held.
    EXPECT_TRUE(QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

TEST_F(FilesTest, replacementFolderFailsWhereNothingCanBeMade)
{
    // The constructor throws, and the missing parent is not made on the way.
    EXPECT_EQ(errorOf([&] { const ReplacementFolder folder(at(QStringLiteral("missing"))); }), ENOENT);
}

TEST_F(FilesTest, openRegularReadsTheFileItCheckedAndTellsAChangeApart)
{
    writeFile(at(QStringLiteral("track")), "twelve bytes");
    RegularFile opened = Files::openRegular(at(QStringLiteral("track")));
    EXPECT_FALSE(opened.file->isSequential());
    EXPECT_EQ(opened.file->readAll(), "twelve bytes");
    EXPECT_EQ(opened.identity.size, 12);
    // Opening an unchanged file twice must give equal identities, or each check for a change would
    // report one.
    EXPECT_EQ(Files::openRegular(at(QStringLiteral("track"))).identity, opened.identity);

    // Written to in place (same inode), and replaced by another file of the same size.
    writeFile(at(QStringLiteral("track")), "twelve bytez");
    // The new text is also 12 bytes long and the inode is the same, so just the times can tell.
    // Two writes in quick succession may get the same time, so it is moved on by one second.
    struct stat status { };
    ASSERT_EQ(::stat(QFile::encodeName(at(QStringLiteral("track"))).constData(), &status), 0);
    const timespec later[2] = { status.st_atim, { status.st_mtim.tv_sec + 1, status.st_mtim.tv_nsec } };
    ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(at(QStringLiteral("track"))).constData(), later, 0), 0);
    EXPECT_NE(Files::openRegular(at(QStringLiteral("track"))).identity, opened.identity);
    writeFile(at(QStringLiteral("other")), "twelve bytes");
    ASSERT_TRUE(QFile::remove(at(QStringLiteral("track"))));
    // The other file was made while the first still existed, so the two can't share an inode
    // number. Size and bytes are the same as at the start.
    ASSERT_TRUE(QFile::rename(at(QStringLiteral("other")), at(QStringLiteral("track"))));
    EXPECT_NE(Files::openRegular(at(QStringLiteral("track"))).identity.inode, opened.identity.inode);
}

TEST_F(FilesTest, openRegularRefusesLinksFifosFoldersAndDevices)
{
    writeFile(at(QStringLiteral("target")), "data");
    QFile::link(at(QStringLiteral("target")), at(QStringLiteral("link")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("pipe"))).constData(), 0644), 0);
    QDir().mkpath(at(QStringLiteral("folder")));
    // The link leads to a good regular file and is refused all the same: openRegular never goes
    // through a link in the last place.
    EXPECT_EQ(errorOf([&] { (void)Files::openRegular(at(QStringLiteral("link"))); }), ELOOP);
    // Returns at once: no writer is waited for.
    EXPECT_EQ(errorOf([&] { (void)Files::openRegular(at(QStringLiteral("pipe"))); }), EINVAL);
    EXPECT_EQ(errorOf([&] { (void)Files::openRegular(at(QStringLiteral("folder"))); }), EINVAL);
    EXPECT_EQ(errorOf([&] { (void)Files::openRegular(QStringLiteral("/dev/null")); }), EINVAL);
    EXPECT_EQ(errorOf([&] { (void)Files::openRegular(at(QStringLiteral("missing"))); }), ENOENT);
}

TEST_F(FilesTest, wholeReadsOrMapsTheSameBytesThroughALink)
{
    QByteArray large(200'000, '\0');
    // The values repeat every 256 bytes, so bytes lost or shifted by another distance show up in
    // the comparison.
    for (qsizetype i = 0; i < large.size(); ++i)
        large[i] = char(i * 7);
    writeFile(at(QStringLiteral("large")), large);
    writeFile(at(QStringLiteral("empty")), QByteArray());
    QFile::link(at(QStringLiteral("large")), at(QStringLiteral("link")));
    for (const WholeFile::Holding holding : { WholeFile::Holding::read, WholeFile::Holding::mapped }) {
        // Unlike openRegular, whole follows a link to its file.
        EXPECT_EQ(Files::whole(at(QStringLiteral("link")), holding).bytes(), large);
        // A mapping of zero bytes is an error to the system, so an empty file needs its own way
        // when it is to be mapped.
        EXPECT_TRUE(Files::whole(at(QStringLiteral("empty")), holding).bytes().isEmpty());
        // The bytes stay with the value when it moves.
        WholeFile moved = Files::whole(at(QStringLiteral("large")), holding);
        // Read or mapped, the bytes must not be freed or unmapped with the value they were moved
        // from.
        WholeFile kept = std::move(moved);
        EXPECT_EQ(kept.bytes(), large);
    }
}

TEST_F(FilesTest, wholeRefusesWhatIsNoRegularFile)
{
    ASSERT_EQ(::mkfifo(QFile::encodeName(at(QStringLiteral("pipe"))).constData(), 0644), 0);
    QDir().mkpath(at(QStringLiteral("folder")));
    // All that is no regular file gives EISDIR here, whatever it is, where openRegular gives
    // EINVAL. /dev/zero has no end, so reading first and checking later would never finish.
    for (const WholeFile::Holding holding : { WholeFile::Holding::read, WholeFile::Holding::mapped }) {
        // Returns at once: no writer is waited for.
        EXPECT_EQ(errorOf([&] { (void)Files::whole(at(QStringLiteral("pipe")), holding); }), EISDIR);
        EXPECT_EQ(errorOf([&] { (void)Files::whole(at(QStringLiteral("folder")), holding); }), EISDIR);
        EXPECT_EQ(errorOf([&] { (void)Files::whole(QStringLiteral("/dev/zero"), holding); }), EISDIR);
        EXPECT_EQ(errorOf([&] { (void)Files::whole(at(QStringLiteral("missing")), holding); }), ENOENT);
    }
}

TEST(FileError, describesTheOperationThePathAndTheReason)
{
    const FileError error(QStringLiteral("copy"), QStringLiteral("/opt/Veltrin.app"), ENOSPC);
    EXPECT_EQ(error.description(), QStringLiteral("Couldn’t copy “/opt/Veltrin.app”: No space left on device."));
    // what() holds the same sentence in UTF-8, where the curly quotes and the apostrophe take
    // several bytes each.
    EXPECT_STREQ(error.what(), error.description().toUtf8().constData());
}

} // namespace
} // namespace veltrin::platform
