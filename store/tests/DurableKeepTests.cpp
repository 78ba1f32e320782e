// The order in which a take reaches the disk: its files named, then synced
// together with their folders, all before its record is saved; a failure at any
// step leaves no cut-short file; and whatever a keep stopped at any step
// leaves is removed when the store opens again.

#include "store/Dataset.hpp"

#include "platform/system/FileError.hpp"
#include "store/Wave.hpp"
#include "store/tests/StoreTesting.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/RecordingFileSystem.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <ostream>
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
    std::mutex guard;
    QHash<QString, qint64> rowsBefore;
    files.before([&](const QString& call) {
        const qint64 now = rows();
        const std::scoped_lock lock(guard);
        rowsBefore.insert(call, now);
    });
    ASSERT_TRUE(finish(store.keep(take())));

    const QString take = QStringLiteral("support-0/samples/") + folderName;
    const QStringList calls = files.calls();
    ASSERT_EQ(calls.size(), 14) << calls.join(QLatin1Char('\n')).toStdString();
    // Every name is in place before the first sync.
    EXPECT_EQ(calls.mid(0, 9),
        (QStringList {
            QStringLiteral("createFolder support-0/samples"),
            QStringLiteral("syncFolder support-0"),
            QStringLiteral("createFolder ") + take,
            QStringLiteral("createFile ") + take + QStringLiteral("/keeping.partial"),
            QStringLiteral("rename movie-0.mov ") + take + QStringLiteral("/video.mov"),
            QStringLiteral("createFile ") + take + QStringLiteral("/audio.wav.partial"),
            QStringLiteral("write ") + take + QStringLiteral("/audio.wav.partial"),
            QStringLiteral("write ") + take + QStringLiteral("/audio.wav.partial"),
            QStringLiteral("rename ") + take + QStringLiteral("/audio.wav.partial ") + take
                + QStringLiteral("/audio.wav"),
        }));
    // The files and both folders are synced together, in any order.
    QStringList syncs = calls.mid(9, 4);
    syncs.sort();
    EXPECT_EQ(syncs,
        (QStringList {
            QStringLiteral("syncFile ") + take + QStringLiteral("/audio.wav"),
            QStringLiteral("syncFile ") + take + QStringLiteral("/video.mov"),
            QStringLiteral("syncFolder support-0/samples"),
            QStringLiteral("syncFolder ") + take,
        }));
    EXPECT_EQ(calls.last(), QStringLiteral("removeFile ") + take + QStringLiteral("/keeping.partial"));
    // The record is saved after the last sync and before the mark goes.
    for (const QString& call : calls)
        EXPECT_EQ(rowsBefore.value(call), call == calls.last() ? 1 : 0) << call.toStdString();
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
// a record names. The syncs run at the same time, in no fixed order, so a
// call is failed by its line and how many times that line came before.
TEST_F(DurableKeep, AFailureAtAnyStepLeavesNoCutShortFile)
{
    QStringList calls;
    {
        Dataset store(support());
        RecordingFileSystem files(home.path());
        ASSERT_TRUE(finish(store.keep(take())));
        calls = files.calls();
    }
    for (int step = 1; step <= calls.size(); ++step) {
        const auto ofStep = [step](QString line) {
            return line.replace(QStringLiteral("support-0"), QStringLiteral("support-%1").arg(step))
                .replace(QStringLiteral("movie-0.mov"), QStringLiteral("movie-%1.mov").arg(step));
        };
        const QString failed = ofStep(calls.at(step - 1));
        const qsizetype earlier = calls.mid(0, step - 1).count(calls.at(step - 1));
        SCOPED_TRACE(failed.toStdString());
        Dataset store(support(step));
        RecordingFileSystem files(home.path());
        std::mutex guard;
        qsizetype seen = 0;
        files.before([&](const QString& call) {
            const std::scoped_lock lock(guard);
            if (call == failed && seen++ == earlier)
                throw platform::FileError(QStringLiteral("test"), call, EIO);
        });
        const Dataset::Take kept = take(step);
        const std::optional<QString> identifier = finish(store.keep(kept));
        ASSERT_GT(seen, earlier) << "the call never came";
        const QString folderName = ofStep(folder().mid(home.path().size() + 1));

        EXPECT_TRUE(identifier);
        EXPECT_EQ(rows(step), 1);
        const QString audio = folder(step) + QStringLiteral("/audio.wav");
        if (QFile::exists(audio)) {
            EXPECT_EQ(testing::readFile(audio), wave(kept.audio, 24000, 1));
        }
        const QString movie = folder(step) + QStringLiteral("/video.mov");
        EXPECT_NE(QFile::exists(movie), QFile::exists(*kept.video));
        // A file whose sync failed is taken out again (the movie back where it
        // was), and its folder is synced once more after that, so the file
        // does not come back after a power cut.
        const QStringList made = files.calls();
        for (const QString& name : { QStringLiteral("audio.wav"), QStringLiteral("video.mov") }) {
            if (failed != QStringLiteral("syncFile ") + folderName + QLatin1Char('/') + name)
                continue;
            EXPECT_FALSE(QFile::exists(folder(step) + QLatin1Char('/') + name));
            const qsizetype out
                = std::max(made.indexOf(QStringLiteral("removeFile ") + folderName + QLatin1Char('/') + name),
                    made.indexOf(
                        QStringLiteral("rename ") + folderName + QStringLiteral("/video.mov movie-%1.mov").arg(step)));
            ASSERT_GE(out, 0);
            EXPECT_TRUE(made.mid(out).contains(QStringLiteral("syncFolder ") + folderName));
        }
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

struct FolderSyncCase {
    const char* name;
    bool takeFolder; // the take folder's sync fails
    bool samplesFolder; // the samples folder's sync fails
    bool supportFolder; // the support folder's sync fails, after the samples folder was made in it
    int failures; // how many times each of them fails in a row
    bool kept; // the take keeps its audio and its movie
};

void PrintTo(const FolderSyncCase& c, std::ostream* out)
{
    *out << c.name;
}

class FolderSync : public DurableKeep, public ::testing::WithParamInterface<FolderSyncCase> { };

// A folder's failed sync is tried once more. When that fails too, the names in
// the folder may not survive a power cut: the take is kept without its files
// (the movie goes back where it was), as after a failed sync of a file, so its
// record never names a recording that may vanish, and that is logged once.
TEST_P(FolderSync, FailingTwiceKeepsTheTakeWithoutItsFiles)
{
    const FolderSyncCase& c = GetParam();
    const QString takeSync = QStringLiteral("syncFolder support-0/samples/") + folderName;
    const QString samplesSync = QStringLiteral("syncFolder support-0/samples");
    const QString supportSync = QStringLiteral("syncFolder support-0");
    Dataset store(support());
    RecordingFileSystem files(home.path());
    std::mutex guard;
    QHash<QString, int> failed;
    files.before([&](const QString& call) {
        const std::scoped_lock lock(guard);
        if (((c.takeFolder && call == takeSync) || (c.samplesFolder && call == samplesSync)
                || (c.supportFolder && call == supportSync))
            && failed[call]++ < c.failures)
            throw platform::FileError(QStringLiteral("sync"), call, EIO);
    });
    const testing::LogCapture log;
    const Dataset::Take kept = take();
    ASSERT_TRUE(finish(store.keep(kept)));

    EXPECT_EQ(ReadOnlyFile(file()).rows(QStringLiteral("SELECT ZFOLDER FROM ZSAMPLE")),
        (QList<QVariantList> { { folderName } }));
    for (const QString& sync : { takeSync, samplesSync, supportSync }) {
        if (failed.contains(sync)) {
            EXPECT_GE(files.calls().count(sync), 2) << "tried again: " << sync.toStdString();
        }
    }
    const QString movie = folder() + QStringLiteral("/video.mov");
    if (c.kept) {
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files),
            (QStringList { QStringLiteral("audio.wav"), QStringLiteral("video.mov") }));
        EXPECT_EQ(testing::readFile(folder() + QStringLiteral("/audio.wav")), wave(kept.audio, 24000, 1));
        EXPECT_FALSE(QFile::exists(*kept.video));
    } else {
        EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList());
        EXPECT_EQ(testing::readFile(*kept.video), "frames of the movie");
    }
    std::vector<testing::LogLine> lines = log.lines();
    std::erase_if(lines, [](const testing::LogLine& line) { return line.category != QStringLiteral("store"); });
    EXPECT_EQ(lines.size(), c.kept ? 0U : size_t(c.takeFolder) + size_t(c.samplesFolder) + size_t(c.supportFolder));
    for (const testing::LogLine& line : lines) {
        EXPECT_EQ(line.level, platform::Log::Level::error);
        EXPECT_TRUE(line.message.contains(QStringLiteral("cannot be synced"))) << line.message.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FolderSync,
    ::testing::Values(FolderSyncCase { "takeFolderOnce", true, false, false, 1, true },
        FolderSyncCase { "samplesFolderOnce", false, true, false, 1, true },
        FolderSyncCase { "supportFolderOnce", false, false, true, 1, true },
        FolderSyncCase { "bothOnce", true, true, false, 1, true },
        FolderSyncCase { "takeFolderEveryTime", true, false, false, 100, false },
        FolderSyncCase { "samplesFolderEveryTime", false, true, false, 100, false },
        FolderSyncCase { "supportFolderEveryTime", false, false, true, 100, false },
        FolderSyncCase { "bothEveryTime", true, true, false, 100, false }),
    [](const ::testing::TestParamInfo<FolderSyncCase>& info) { return std::string(info.param.name); });

// The samples folder made by a keep whose support folder's sync failed twice
// may vanish with every take in it: the next keep syncs the support folder
// again, and once that holds its take keeps its files.
TEST_F(DurableKeep, TheSupportFolderIsSyncedAgainUntilItHolds)
{
    const QString supportSync = QStringLiteral("syncFolder support-0");
    Dataset store(support());
    RecordingFileSystem files(home.path());
    std::mutex guard;
    int failed = 0;
    files.before([&](const QString& call) {
        const std::scoped_lock lock(guard);
        if (call == supportSync && failed++ < 2)
            throw platform::FileError(QStringLiteral("sync"), call, EIO);
    });
    ASSERT_TRUE(finish(store.keep(take(0))));
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files), QStringList());
    ASSERT_TRUE(finish(store.keep(take(1))));
    EXPECT_EQ(files.calls().count(supportSync), 3);
    EXPECT_EQ(QDir(folder() + QStringLiteral("-2")).entryList(QDir::Files),
        (QStringList { QStringLiteral("audio.wav"), QStringLiteral("video.mov") }));
    // Held once, it is not synced again.
    ASSERT_TRUE(finish(store.keep(take(2))));
    EXPECT_EQ(files.calls().count(supportSync), 3);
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
        // The syncs run at the same time: one copy at a time.
        std::mutex guard;
        files.before([&](const QString& call) {
            const std::scoped_lock lock(guard);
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
