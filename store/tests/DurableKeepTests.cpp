// The order in which a take reaches the disk: its files synced under their
// names and their folders synced before its record is saved; a failure at any
// step leaves no cut-short file; and whatever a keep stopped at any step
// leaves is removed when the store opens again.

#include "store/Dataset.hpp"

#include "platform/system/FileError.hpp"
#include "store/Wave.hpp"
#include "store/tests/StoreTesting.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/RecordingFileSystem.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>

namespace veltrin {
namespace {

using testing::finish;
using testing::instant;
using testing::ReadOnlyFile;
using testing::RecordingFileSystem;

const QString folderName = instant().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));

class DurableKeep : public ::testing::Test {
protected:
    [[nodiscard]] QString support(int n = 0) const { return home.path() + QStringLiteral("/support-%1").arg(n); }
    [[nodiscard]] QString file(int n = 0) const { return support(n) + QStringLiteral("/dataset.store"); }
    [[nodiscard]] QString folder(int n = 0) const { return support(n) + QStringLiteral("/samples/") + folderName; }
    [[nodiscard]] qint64 rows(int n = 0) const
    {
        return ReadOnlyFile(file(n)).rows(QStringLiteral("SELECT count(*) FROM ZSAMPLE")).at(0).at(0).toLongLong();
    }
    // A take with a second of audio and a movie of its own, numbered `n`.
    [[nodiscard]] Dataset::Take take(int n = 0)
    {
        Dataset::Take take = testing::take(instant());
        take.audio = QByteArray(48000, '\x21');
        take.video = home.path() + QStringLiteral("/movie-%1.mov").arg(n);
        testing::writeFile(*take.video, "frames of the movie");
        return take;
    }

    testing::TemporaryHome home;
};

TEST_F(DurableKeep, FilesAndFoldersAreSyncedUnderTheirNamesBeforeTheRecordIsSaved)
{
    Dataset store(support());
    RecordingFileSystem files(home.path());
    QList<qint64> rowsBefore;
    files.before([&](const QString&) { rowsBefore.append(rows()); });
    ASSERT_TRUE(finish(store.keep(take())));

    const QString take = QStringLiteral("support-0/samples/") + folderName;
    EXPECT_EQ(files.calls(),
        (QStringList {
            QStringLiteral("createFolder support-0/samples"),
            QStringLiteral("syncFolder support-0"),
            QStringLiteral("createFolder ") + take,
            QStringLiteral("createFile ") + take + QStringLiteral("/keeping.partial"),
            QStringLiteral("syncFile movie-0.mov"),
            QStringLiteral("rename movie-0.mov ") + take + QStringLiteral("/video.mov"),
            QStringLiteral("createFile ") + take + QStringLiteral("/audio.wav.partial"),
            QStringLiteral("write ") + take + QStringLiteral("/audio.wav.partial"),
            QStringLiteral("sync ") + take + QStringLiteral("/audio.wav.partial"),
            QStringLiteral("rename ") + take + QStringLiteral("/audio.wav.partial ") + take
                + QStringLiteral("/audio.wav"),
            QStringLiteral("syncFolder ") + take,
            QStringLiteral("syncFolder support-0/samples"),
            QStringLiteral("removeFile ") + take + QStringLiteral("/keeping.partial"),
        }));
    // The record is saved after the last sync and before the mark goes.
    QList<qint64> expected(files.calls().size(), 0);
    expected.last() = 1;
    EXPECT_EQ(rowsBefore, expected);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files),
        (QStringList { QStringLiteral("audio.wav"), QStringLiteral("video.mov") }));
}

// The engine's movie may lie on another file system (the runtime folder is
// often a tmpfs), where no rename reaches the take folder.
TEST_F(DurableKeep, AMovieOnAnotherFileSystemIsCopiedWholeAndThenRemoved)
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/veltrin-test-XXXXXX"));
    struct stat there {
    }, here {};
    if (!elsewhere.isValid() || ::stat(QFile::encodeName(elsewhere.path()).constData(), &there) != 0
        || ::stat(QFile::encodeName(home.path()).constData(), &here) != 0 || there.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    Dataset store(support());
    Dataset::Take kept = take();
    const QString movie = elsewhere.path() + QStringLiteral("/movie.mov");
    const QByteArray frames(3 * 1024 * 1024 + 17, 'f');
    testing::writeFile(movie, frames);
    kept.video = movie;
    ASSERT_TRUE(finish(store.keep(kept)));
    EXPECT_EQ(testing::readFile(folder() + QStringLiteral("/video.mov")), frames);
    EXPECT_FALSE(QFile::exists(movie));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files),
        (QStringList { QStringLiteral("audio.wav"), QStringLiteral("video.mov") }));
}

// Every call of a keep fails in turn (an I/O error): what that call was for
// is left out, never half of it, and the record is saved as for any other
// file failure. Only a failed removal of the mark leaves it, in a folder that
// a record names.
TEST_F(DurableKeep, AFailureAtAnyStepLeavesNoCutShortFile)
{
    qsizetype steps = 0;
    {
        Dataset store(support());
        RecordingFileSystem files(home.path());
        ASSERT_TRUE(finish(store.keep(take())));
        steps = files.calls().size();
    }
    for (int step = 1; step <= steps; ++step) {
        Dataset store(support(step));
        RecordingFileSystem files(home.path());
        files.failAt(step - 1, EIO);
        const Dataset::Take kept = take(step);
        const std::optional<QString> identifier = finish(store.keep(kept));
        const QString failed = files.calls().at(step - 1);
        SCOPED_TRACE(failed.toStdString());

        EXPECT_TRUE(identifier);
        EXPECT_EQ(rows(step), 1);
        const QString audio = folder(step) + QStringLiteral("/audio.wav");
        if (QFile::exists(audio)) {
            EXPECT_EQ(testing::readFile(audio), wave(kept.audio, 24000, 1));
        }
        const QString movie = folder(step) + QStringLiteral("/video.mov");
        EXPECT_NE(QFile::exists(movie), QFile::exists(*kept.video));
        EXPECT_EQ(testing::readFile(QFile::exists(movie) ? movie : *kept.video), "frames of the movie");
        QStringList unfinished;
        for (QDirIterator items(support(step) + QStringLiteral("/samples"), QDir::Files, QDirIterator::Subdirectories);
             items.hasNext();) {
            const QString item = items.next();
            if (item.endsWith(QStringLiteral(".partial")))
                unfinished.append(QFileInfo(item).fileName());
        }
        EXPECT_EQ(unfinished,
            failed.startsWith(QStringLiteral("removeFile")) ? QStringList { QStringLiteral("keeping.partial") }
                                                            : QStringList());
    }
}

// A process killed before any one call of a keep leaves the take folder as it
// was then, with no record naming it (the record is saved after the last
// sync). A later run removes each such folder once it is an hour old.
TEST_F(DurableKeep, WhatAKeepStoppedAtAnyStepLeavesIsRemovedAtTheNextOpen)
{
    const QString leftovers = support(1) + QStringLiteral("/samples");
    {
        Dataset earlier(support(1));
        ASSERT_TRUE(earlier.container());
        ASSERT_TRUE(QDir().mkpath(leftovers));
    }
    QStringList copies;
    {
        Dataset store(support());
        RecordingFileSystem files(home.path());
        files.before([&](const QString& call) {
            if (!QFileInfo(folder()).isDir())
                return;
            const QString copy = leftovers + QStringLiteral("/before %1").arg(copies.size());
            ASSERT_TRUE(QDir().mkpath(copy)) << call.toStdString();
            for (const QString& name : QDir(folder()).entryList(QDir::Files))
                testing::writeFile(
                    copy + QLatin1Char('/') + name, testing::readFile(folder() + QLatin1Char('/') + name));
            copies.append(QFileInfo(copy).fileName());
        });
        ASSERT_TRUE(finish(store.keep(take())));
    }
    ASSERT_GE(copies.size(), 8);
    testing::makeOlder(leftovers, 2 * 60 * 60);

    Dataset later(support(1));
    ASSERT_TRUE(later.container());
    EXPECT_TRUE(QFileInfo(leftovers).isDir());
    EXPECT_EQ(QDir(leftovers).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System), QStringList());
}

} // namespace
} // namespace veltrin
