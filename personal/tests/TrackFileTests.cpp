// The state of a track file: its digest read in pieces, what counts as absent
// and what as unreadable.

#include "personal/TrackFile.hpp"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace veltrin;

namespace {

class TrackFiles : public ::testing::Test {
protected:
    // The file closes when the local QFile goes out of scope, so the bytes are on disk before a
    // caller hands the path to TrackFile::of. EXPECT is used because gtest's ASSERT macros can't
    // return from a function with a result.
    QString write(const char* name, const QByteArray& bytes)
    {
        const QString path = folder.filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size());
        return path;
    }
    QString at(const char* name) const { return folder.filePath(QString::fromLatin1(name)); }

    // gtest builds a new fixture for each test, so names can't collide between tests; the folder
    // and its contents go with it.
    QTemporaryDir folder;
};

TEST_F(TrackFiles, aFileIsReadyWithItsSizeAndBase64Digest)
{
    const TrackFile abc = TrackFile::of(write("abc", "abc"), false);
    const auto* ready = std::get_if<TrackFile::Ready>(&abc.state);
    ASSERT_TRUE(ready);
    EXPECT_EQ(ready->bytes, 3);
    // A fixed literal, so this check doesn't lean on QCryptographicHash as the next test does.
    EXPECT_EQ(ready->sha256, QStringLiteral("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
}

// A file up to heldSize keeps the bytes it was hashed from; a larger one is
// hashed in reads of readSize and keeps none (it is streamed when sent).
TEST_F(TrackFiles, aFileHashesAsAWholeAndOnlyASmallOneKeepsItsBytes)
{
    // Two full reads with a 17-byte rest, then exactly the limit, which still keeps its bytes,
    // then one byte past it, which doesn't.
    for (const qint64 size : { TrackFile::readSize * 2 + 17, TrackFile::heldSize, TrackFile::heldSize + 1 }) {
        QByteArray bytes(size, Qt::Uninitialized);
        // Fills the uninitialized buffer with varying bytes: 0, 16, 32, 49 for the first four.
        for (qsizetype i = 0; i < bytes.size(); ++i)
            bytes[i] = char((i * 131) >> 3);
        // Each pass reuses the name; opening with WriteOnly truncates, so no earlier bytes remain.
        const TrackFile track = TrackFile::of(write("track", bytes), true);
        const auto* ready = std::get_if<TrackFile::Ready>(&track.state);
        ASSERT_TRUE(ready) << size;
        EXPECT_EQ(ready->bytes, bytes.size());
        EXPECT_EQ(
            ready->sha256, QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toBase64()));
        EXPECT_EQ(ready->identity.size, bytes.size());
        EXPECT_EQ(ready->contents, size <= TrackFile::heldSize ? bytes : QByteArray()) << size;
    }
}

// The second argument decides only how an empty file counts: true gives Absent, false Unreadable.
// A missing path is Absent under either value, also when its parent folder is missing.
TEST_F(TrackFiles, anEmptyMovieIsAbsentAndAnEmptyRecordingUnreadable)
{
    const QString empty = write("empty", {});
    EXPECT_EQ(TrackFile::of(empty, true), TrackFile { TrackFile::Absent {} });
    EXPECT_EQ(TrackFile::of(empty, false), TrackFile { TrackFile::Unreadable {} });
    EXPECT_EQ(TrackFile::of(at("missing"), false), TrackFile { TrackFile::Absent {} });
    EXPECT_EQ(TrackFile::of(at("missing/inside"), true), TrackFile { TrackFile::Absent {} });
}

TEST_F(TrackFiles, linksFifosAndFoldersAreUnreadable)
{
    const QString target = write("target", "data");
    ASSERT_TRUE(QFile::link(target, at("link")));
    // The target doesn't exist, yet the link itself does, so the result must be Unreadable and not
    // Absent.
    ASSERT_TRUE(QFile::link(at("nowhere"), at("dangling")));
    // A plain blocking open for reading would hang here, as the pipe has no writer.
    ASSERT_EQ(::mkfifo(QFile::encodeName(at("pipe")).constData(), 0600), 0);
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("folder")));
    for (const char* name : { "link", "dangling", "pipe", "folder" })
        EXPECT_EQ(TrackFile::of(at(name), false), TrackFile { TrackFile::Unreadable {} }) << name;
}

} // namespace
