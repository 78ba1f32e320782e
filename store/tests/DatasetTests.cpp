/*
 * Exercises Dataset against real files in a temporary home: opening, keeping, paging, discarding,
 * timings and statistics. The tests drive the asynchronous calls to their end with finish() and
 * then compare three views of the outcome: the records the store hands out, the rows in the SQLite
 * file and the media folders on disk. Failures are provoked from outside, with SQL triggers, junk
 * files and directory permissions. Several tests rely on writes running in the order they were
 * queued.
 */
#include "store/Dataset.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/persistence/PersistenceError.hpp"
#include "store/AchievementBadge.hpp"
#include "store/Latency.hpp"
#include "store/Wave.hpp"
#include "store/tests/StoreTesting.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QSet>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <unistd.h>

namespace veltrin {
namespace {

using testing::finish;
using testing::instant;
using testing::ReadOnlyFile;
using testing::take;

// A file that cannot be opened reads as empty, so a comparison with non-empty content also proves
// that the file exists.
QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file took the whole of `bytes`. Closing is left to the QFile's destructor.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// GoogleTest makes a new fixture object for each test, so each has its own `home` and its own
// movie count. A Dataset local to a test body is destroyed before `home` is.
class DatasetTest : public ::testing::Test {
protected:
    [[nodiscard]] QString support() const { return home.path() + QStringLiteral("/support"); }
    [[nodiscard]] QString file() const { return support() + QStringLiteral("/dataset.store"); }
    // The counter keeps sources apart within a test: the first is movie-1.mov, the next
    // movie-2.mov. The check is an EXPECT because an ASSERT cannot be used in a function that
    // returns a value.
    [[nodiscard]] QString movie(const QByteArray& content = "movie")
    {
        const QString path
            = home.path() + QStringLiteral("/movie-") + QString::number(++movies) + QStringLiteral(".mov");
        EXPECT_TRUE(writeFile(path, content));
        return path;
    }
    // Asks the store file itself with SQL, so the number shows what was written rather than what a
    // context holds in memory. count(*) gives one row of one column even for an empty table, so
    // at(0).at(0) is there whenever the query succeeds.
    [[nodiscard]] qint64 rowCount(const QString& table) const
    {
        return ReadOnlyFile(file()).rows(QStringLiteral("SELECT count(*) FROM ") + table).at(0).at(0).toLongLong();
    }

    testing::TemporaryHome home;
    int movies = 0;
};

TEST_F(DatasetTest, OpensAFreshStoreAndMakesTheSupportDirectory)
{
    Dataset store(support());
    ASSERT_TRUE(store.container());
    EXPECT_EQ(store.container()->file(), file());
    EXPECT_TRUE(QFile::exists(file()));
    EXPECT_EQ(store.samples(), support() + QStringLiteral("/samples"));
    EXPECT_TRUE(store.page(std::nullopt).isEmpty());
    EXPECT_EQ(finish(store.waits()), Waits {});
    // The uploaded samples come first, all samples second.
    EXPECT_EQ(finish(store.sent()), (std::pair<qint64, qint64> { 0, 0 }));
}

// The permission bits of `path`; -1 when nothing is there.
int modeOf(const QString& path)
{
    struct stat info { };
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

TEST_F(DatasetTest, TheStoreAndItsFolderAreTheUsersAloneFreshOrOld)
{
    // The suffixes name the database and the two side files that SQLite keeps beside it in
    // write-ahead mode. They carry the same data, so they need the same permissions.
    const auto expectPrivate = [this] {
        EXPECT_EQ(modeOf(support()), 0700);
        for (const char* suffix : { "", "-wal", "-shm" })
            EXPECT_EQ(modeOf(file() + QLatin1StringView(suffix)), 0600) << suffix;
    };
    Dataset fresh(support());
    // A write comes first so that the side files exist when their modes are read.
    ASSERT_TRUE(finish(fresh.keep(take(instant()))));
    expectPrivate();

    // What an older version left, readable to everyone, opened again while in use.
    ASSERT_EQ(::chmod(QFile::encodeName(support()).constData(), 0755), 0);
    for (const char* suffix : { "", "-wal", "-shm" })
        ASSERT_EQ(::chmod(QFile::encodeName(file() + QLatin1StringView(suffix)).constData(), 0644), 0) << suffix;
    // `fresh` is still open here. SQLite removes the side files when the last connection closes
    // cleanly, so closing it first would leave nothing to check for "-wal" and "-shm".
    Dataset old(support());
    ASSERT_TRUE(old.container());
    EXPECT_EQ(old.page(std::nullopt).size(), 1);
    expectPrivate();
}

TEST_F(DatasetTest, KeepsAllOfATake)
{
    Dataset store(support());
    // The fields not assigned below keep what the helper take() gives them; the duration of 2.5,
    // the mode, the application and the output "hello" checked further down come from there.
    Dataset::Take kept = take(instant());
    kept.audio = QByteArray(480, '\x11');
    const QString source = movie("frames");
    kept.video = source;
    kept.offset = 0.25;
    kept.context = QStringLiteral("Dear ");
    kept.model = QStringLiteral("audio/v3");
    kept.formatted = QStringLiteral("Hello.");
    kept.words = 7;

    const std::optional<QString> identifier = finish(store.keep(kept));
    ASSERT_TRUE(identifier);
    EXPECT_EQ(*identifier, identifier->toLower());
    // 32 hexadecimal digits and 4 hyphens, without braces.
    EXPECT_EQ(identifier->size(), 36);

    const auto samples = store.page(std::nullopt);
    ASSERT_EQ(samples.size(), 1);
    // Refers to a record held by `samples`, which must therefore stay in scope as long as `sample`
    // is used.
    const auto& sample = *samples.first();
    EXPECT_EQ(sample.identifier(), *identifier);
    EXPECT_EQ(sample.recordedAt(), instant());
    EXPECT_EQ(sample.folder(), instant().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    EXPECT_EQ(sample.zone(), QString::fromUtf8(QTimeZone::systemTimeZoneId()));
    EXPECT_EQ(sample.duration(), 2.5);
    EXPECT_EQ(sample.offset(), 0.25);
    EXPECT_EQ(sample.mode(), QStringLiteral("Audio"));
    EXPECT_EQ(sample.appId(), QStringLiteral("org.kde.kate"));
    EXPECT_EQ(sample.context(), QStringLiteral("Dear "));
    EXPECT_EQ(sample.output(), QStringLiteral("hello"));
    EXPECT_EQ(sample.formatted(), QStringLiteral("Hello."));
    EXPECT_EQ(sample.text(), QStringLiteral("Hello."));
    EXPECT_EQ(sample.model(), QStringLiteral("audio/v3"));
    EXPECT_EQ(sample.words(), 7);
    EXPECT_FALSE(sample.isUploaded());
    EXPECT_EQ(sample.language(), QString()); // one word: no language is settled

    const QString folder = store.samples() + QLatin1Char('/') + sample.folder();
    // The file is compared whole, header included: 44 + 480 bytes.
    EXPECT_EQ(readAll(folder + QStringLiteral("/audio.wav")), wave(kept.audio, 24000, 1));
    EXPECT_EQ(readAll(folder + QStringLiteral("/video.mov")), QByteArray("frames"));
    // The movie was moved, not copied.
    EXPECT_FALSE(QFile::exists(source));
}

// The settings may have changed since the take: its own languages count.
TEST_F(DatasetTest, TheLanguageIsSettledAmongTheTakesOwnLanguages)
{
    // The setting and the take disagree on purpose: "ja" here, "de" in the take. An answer of "de"
    // can then come only from the take's own list.
    platform::Defaults::standard().set(SpokenLanguage::key(), QStringLiteral("ja"));
    Dataset store(support());
    Dataset::Take kept = take(instant());
    kept.engine = Engine::nemotron;
    kept.languages = { SpokenLanguage(QStringLiteral("de")) };
    ASSERT_TRUE(finish(store.keep(kept)));
    EXPECT_EQ(store.page(std::nullopt).first()->language(), QStringLiteral("de"));
}

TEST_F(DatasetTest, ASampleShowsItsFormattedTextElseItsOutput)
{
    Dataset::Take take;
    take.output = QStringLiteral("raw words");
    // Built without a Dataset: a Sample works on its own before it is inserted into a context.
    Sample sample(take, QStringLiteral("20250102-144501-123"), QStringLiteral("UTC"));
    EXPECT_EQ(sample.text(), QStringLiteral("raw words"));
    sample.setFormatted(QStringLiteral("Raw words."));
    EXPECT_EQ(sample.text(), QStringLiteral("Raw words."));
}

TEST_F(DatasetTest, TheFolderIsNamedAfterTheLocalStartToTheMillisecond)
{
    // The folder's name depends on the process's time zone, so it is fixed here; tzset() makes the
    // C library take up the change. Berlin is an hour ahead of UTC in January, so the expected
    // 14:45:01.123 is 13:45:01.123 UTC.
    qputenv("TZ", "Europe/Berlin");
    tzset();
    Dataset store(support());
    const auto identifier = finish(store.keep(take(instant())));
    // Undone before the first ASSERT, because a failing ASSERT leaves the test at once and would
    // carry the zone into later tests. The folder's name is already stored as text and no longer
    // depends on it.
    qunsetenv("TZ");
    tzset();
    ASSERT_TRUE(identifier);
    EXPECT_EQ(store.page(std::nullopt).first()->folder(), QStringLiteral("20250102-144501-123"));
}

// `unmovable` means a take that names a movie file which does not exist.
enum class Video { none, present, unmovable };

// One row of the table below: what the take brings, whether the store file can be opened, and
// whether a record is expected.
struct KeepCase {
    const char* name;
    bool audio;
    Video video;
    bool storeOpens;
    bool stored;
};

class KeepOutcome : public DatasetTest, public ::testing::WithParamInterface<KeepCase> { };

TEST_P(KeepOutcome, LeavesTheFilesAndTheRecordTheCaseCallsFor)
{
    const KeepCase& c = GetParam();
    // The junk must be in place before the Dataset is constructed, because the constructor is what
    // opens the file.
    if (!c.storeOpens) {
        ASSERT_TRUE(QDir().mkpath(support()));
        ASSERT_TRUE(writeFile(file(), QByteArray(4096, 'x')));
    }
    Dataset store(support());
    ASSERT_EQ(bool(store.container()), c.storeOpens);

    Dataset::Take kept = take(instant());
    if (c.audio)
        kept.audio = QByteArray(96, '\x01');
    // gone.mov is never created, so moving it has to fail.
    const QString source = c.video == Video::present ? movie() : home.path() + QStringLiteral("/gone.mov");
    if (c.video != Video::none)
        kept.video = source;

    const std::optional<QString> identifier = finish(store.keep(kept));
    EXPECT_EQ(identifier.has_value(), c.stored);
    // Worked out from the take's start, since with a closed store there is no record to ask for
    // the folder's name.
    const QString folder
        = store.samples() + QLatin1Char('/') + instant().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // The folder is expected in every case, even for a take without media and for a store that did
    // not open.
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(QFile::exists(folder + QStringLiteral("/audio.wav")), c.audio);
    EXPECT_EQ(QFile::exists(folder + QStringLiteral("/video.mov")), c.video == Video::present);
    if (c.video == Video::present) {
        EXPECT_FALSE(QFile::exists(source));
    }
    // With the store closed the file is junk that SQL cannot query, so rows are counted only when
    // it opened.
    if (c.storeOpens) {
        EXPECT_EQ(rowCount(QStringLiteral("ZSAMPLE")), c.stored ? 1 : 0);
    }
}

// A missing movie does not stop the record from being stored. A closed store still gets the media
// into the folder, but keep() answers without an identifier.
INSTANTIATE_TEST_SUITE_P(Dataset, KeepOutcome,
    ::testing::Values(KeepCase { "AudioAndVideo", true, Video::present, true, true },
        KeepCase { "AudioWithoutVideo", true, Video::none, true, true },
        KeepCase { "NeitherAudioNorVideo", false, Video::none, true, true },
        KeepCase { "MovieThatCannotBeMoved", true, Video::unmovable, true, true },
        KeepCase { "StoreClosed", true, Video::present, false, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DatasetTest, TakesOfTheSameMillisecondGetFoldersOfTheirOwn)
{
    Dataset store(support());
    Dataset::Take first = take(instant(), QStringLiteral("first"));
    first.audio = QByteArray(10, '\x01');
    first.video = movie("first movie");
    Dataset::Take second = take(instant(), QStringLiteral("second"));
    second.audio = QByteArray(20, '\x02');
    second.video = movie("second movie");
    ASSERT_TRUE(finish(store.keep(first)));
    ASSERT_TRUE(finish(store.keep(second)));

    QSet<QString> folders;
    for (const auto& sample : store.page(std::nullopt)) {
        folders.insert(sample->folder());
        const QString folder = store.samples() + QLatin1Char('/') + sample->folder();
        // Both takes have the same instant, so their order in the page says nothing; the output
        // tells which take a record came from. The movies' contents follow the same words: "first"
        // goes with "first movie".
        const Dataset::Take& original = sample->output() == QStringLiteral("first") ? first : second;
        EXPECT_EQ(readAll(folder + QStringLiteral("/audio.wav")), wave(original.audio, 24000, 1))
            << sample->folder().toStdString();
        EXPECT_EQ(readAll(folder + QStringLiteral("/video.mov")), sample->output().toUtf8() + " movie");
    }
    const QString name = instant().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // The first take has the plain name; the second finds it taken and gets "-2".
    EXPECT_EQ(folders, (QSet<QString> { name, name + QStringLiteral("-2") }));
}

TEST_F(DatasetTest, AFailedSaveKeepsTheFilesAndAnswersAbsent)
{
    Dataset store(support());
    // The trigger makes SQLite refuse each new sample while the store is open, so the save fails
    // after the media have been written.
    ReadOnlyFile::change(file(),
        QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON ZSAMPLE BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    Dataset::Take kept = take(instant());
    kept.audio = QByteArray(8, '\x03');
    EXPECT_FALSE(finish(store.keep(kept)));
    const QString folder
        = store.samples() + QLatin1Char('/') + instant().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    // The eight bytes of samples and the 44-byte header are both there, so the recording outlives
    // the failed save.
    EXPECT_EQ(readAll(folder + QStringLiteral("/audio.wav")).size(), 8 + 44);
    EXPECT_EQ(rowCount(QStringLiteral("ZSAMPLE")), 0);
}

TEST_F(DatasetTest, PagesWalkTheHistoryNewestFirst)
{
    Dataset store(support());
    // One take a second. The instants must differ, because a page leaves out everything at the
    // instant it is given, and takes sharing the last one of a page would be skipped.
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(finish(store.keep(take(instant(i)))));

    QList<int> sizes;
    QList<QDateTime> seen;
    std::optional<QDateTime> before;
    while (true) {
        const auto page = store.page(before);
        sizes.append(static_cast<int>(page.size()));
        for (const auto& sample : page)
            seen.append(sample->recordedAt());
        // A short page ends the walk: 60 takes give 25, 25 and 10. With 50 takes a third, empty
        // page would end it.
        if (page.size() < Dataset::perPage)
            break;
        before = page.last()->recordedAt();
    }
    EXPECT_EQ(sizes, (QList<int> { 25, 25, 10 }));
    ASSERT_EQ(seen.size(), 60);
    // Newest first, so position 0 holds second 59 and position 59 holds second 0.
    for (int i = 0; i < 60; ++i)
        EXPECT_EQ(seen.at(i), instant(59 - i));
}

TEST_F(DatasetTest, APageExcludesEverySampleOfTheGivenInstant)
{
    Dataset store(support());
    // Three takes share second 2. Asking for what is before it must leave out those three and the
    // later one, which leaves seconds 1 and 0.
    for (double at : { 0.0, 1.0, 2.0, 2.0, 2.0, 3.0 })
        ASSERT_TRUE(finish(store.keep(take(instant(at)))));
    const auto page = store.page(instant(2));
    ASSERT_EQ(page.size(), 2);
    EXPECT_EQ(page.at(0)->recordedAt(), instant(1));
    EXPECT_EQ(page.at(1)->recordedAt(), instant(0));
}

TEST_F(DatasetTest, DiscardDeletesTheRecordAndThenItsFolder)
{
    Dataset store(support());
    Dataset::Take kept = take(instant());
    kept.audio = QByteArray(4, '\x04');
    ASSERT_TRUE(finish(store.keep(kept)));
    ASSERT_TRUE(finish(store.keep(take(instant(1)))));
    const auto samples = store.page(std::nullopt);
    // Pages run newest first, so index 1 is the take with audio, kept first. The other one is
    // there to show that its row and folder are left alone.
    const auto older = samples.at(1);
    const QString folder = store.samples() + QLatin1Char('/') + older->folder();
    ASSERT_TRUE(QFileInfo(folder).isDir());

    EXPECT_TRUE(store.discard(older));
    EXPECT_FALSE(QFileInfo::exists(folder));
    // The caller's pointer stays usable after the deletion, and the record itself reports it.
    EXPECT_TRUE(older->isDeleted());
    EXPECT_EQ(rowCount(QStringLiteral("ZSAMPLE")), 1);
    EXPECT_EQ(store.page(std::nullopt).size(), 1);
    EXPECT_TRUE(QFileInfo(store.samples() + QLatin1Char('/') + samples.at(0)->folder()).isDir());
}

TEST_F(DatasetTest, DiscardOfASampleWhoseFolderIsGoneStillDeletesTheRecord)
{
    Dataset store(support());
    ASSERT_TRUE(finish(store.keep(take(instant()))));
    const auto sample = store.page(std::nullopt).first();
    // Removes the folder behind the store's back; its absence must not count as a failed discard.
    ASSERT_TRUE(QDir(store.samples() + QLatin1Char('/') + sample->folder()).removeRecursively());
    EXPECT_TRUE(store.discard(sample));
    EXPECT_EQ(rowCount(QStringLiteral("ZSAMPLE")), 0);
}

TEST_F(DatasetTest, AFailedDiscardKeepsTheRecordAndItsMedia)
{
    Dataset store(support());
    Dataset::Take kept = take(instant());
    kept.audio = QByteArray(4, '\x04');
    ASSERT_TRUE(finish(store.keep(kept)));
    // The deletion is refused by SQLite itself. The media must still be there afterwards, which
    // holds only if the folder is removed after the record's deletion has succeeded.
    ReadOnlyFile::change(file(),
        QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON ZSAMPLE BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const auto sample = store.page(std::nullopt).first();
    EXPECT_FALSE(store.discard(sample));
    EXPECT_FALSE(sample->isDeleted());
    EXPECT_TRUE(QFile::exists(store.samples() + QLatin1Char('/') + sample->folder() + QStringLiteral("/audio.wav")));
    EXPECT_EQ(rowCount(QStringLiteral("ZSAMPLE")), 1);
    const auto again = store.page(std::nullopt);
    ASSERT_EQ(again.size(), 1);
    // Compares pointers: the context hands back the very object it had before, not a second one
    // for the same row.
    EXPECT_EQ(again.first().get(), sample.get());
}

class DiscardOfAStrangeFolder : public DatasetTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(DiscardOfAStrangeFolder, NeverReachesOutsideTheTakeFolder)
{
    Dataset store(support());
    ASSERT_TRUE(finish(store.keep(take(instant()))));
    ASSERT_TRUE(finish(store.keep(take(instant(1)))));
    const QString keepMe = support() + QStringLiteral("/keep-me");
    ASSERT_TRUE(QDir().mkpath(keepMe));
    const auto samples = store.page(std::nullopt);
    // Puts the strange name into the newest sample and saves it, so that discard() meets it as a
    // stored value. Joined to the samples folder, "" and "." name that folder itself, ".." names
    // the support directory and "../keep-me" the directory made above.
    samples.first()->setFolder(QString::fromUtf8(GetParam()));
    store.container()->mainContext().save();

    // The record goes whatever its folder is called; only the removal of files is held back.
    EXPECT_TRUE(store.discard(samples.first()));
    EXPECT_EQ(rowCount(QStringLiteral("ZSAMPLE")), 1);
    EXPECT_TRUE(QFileInfo(store.samples()).isDir());
    EXPECT_TRUE(QFileInfo(store.samples() + QLatin1Char('/') + samples.at(1)->folder()).isDir());
    EXPECT_TRUE(QFileInfo(keepMe).isDir());
}

// GoogleTest does not accept names that are empty or contain dots or slashes, so the values cannot
// name themselves. The words are matched by position and must follow the order of the values
// below.
std::string strangeFolderName(const ::testing::TestParamInfo<const char*>& info)
{
    static const std::string names[] = { "Empty", "Dot", "DotDot", "Parent", "Slash" };
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(
    Dataset, DiscardOfAStrangeFolder, ::testing::Values("", ".", "..", "../keep-me", "/"), strangeFolderName);

TEST_F(DatasetTest, WaitsAverageEachFieldsOwnTenNewestQualifyingRecords)
{
    Dataset store(support());
    {
        // The records go in directly rather than through measure(), so that each can be given its
        // own time.
        auto context = store.container()->newContext();
        // Twelve records a second apart; the two oldest must not count.
        for (int i = 0; i < 12; ++i) {
            const double v = i + 1; // 1 … 12
            // Each field is filled in by a different pattern, so the five means draw on different
            // records. A micBoot of 0 stands for not measured and must not pull the mean down.
            auto latency = std::make_shared<Latency>(i % 3 == 0 ? 0.0 : v, v * 10,
                i % 2 == 0 ? std::optional(v) : std::nullopt, std::nullopt, i >= 10 ? std::optional(v) : std::nullopt);
            // Replaces the constructor's current time, since "newest" is judged by recordedAt.
            latency->setRecordedAt(instant(i));
            context->insert(latency);
        }
        context->save();
    }
    const Waits waits = finish(store.waits());
    // micBoot: records with i % 3 ≠ 0, newest ten of 2,3,5,6,8,9,11,12 → all eight.
    EXPECT_DOUBLE_EQ(*waits.micBoot, (2 + 3 + 5 + 6 + 8 + 9 + 11 + 12) / 8.0);
    // cameraBoot: all twelve qualify; the newest ten are 30 … 120.
    EXPECT_DOUBLE_EQ(*waits.cameraBoot, (30 + 120) / 2.0);
    // audioLatency: i even → values 1,3,5,7,9,11.
    EXPECT_DOUBLE_EQ(*waits.audioLatency, 6.0);
    // No record has a video latency, so the mean is absent rather than 0.
    EXPECT_FALSE(waits.videoLatency);
    // Only i = 10 and 11 have one, with the values 11 and 12.
    EXPECT_DOUBLE_EQ(*waits.formatLatency, 11.5);

    store.forgetWaits();
    ASSERT_TRUE(finish(store.keep(take(instant())))); // behind the deletion on "dataset.writes"
    EXPECT_EQ(finish(store.waits()), Waits {});
    EXPECT_EQ(rowCount(QStringLiteral("ZLATENCY")), 0);
}

TEST_F(DatasetTest, MeasureAndKeepRunInCallOrder)
{
    Dataset store(support());
    // Returns at once with its write still queued. The keep that follows is waited for, and its
    // end shows that the timing queued before it has been written.
    store.measure(0.1, 0.2, 0.3, std::nullopt, 0.05);
    ASSERT_TRUE(finish(store.keep(take(instant()))));
    EXPECT_EQ(rowCount(QStringLiteral("ZLATENCY")), 1); // written before the sample, without waiting

    ASSERT_TRUE(finish(store.keep(take(instant(1)))));
    store.measure(0.4, 0.0, std::nullopt, 0.7, std::nullopt);
    // Nothing is queued after this second timing, so the test has to poll for its row.
    ASSERT_TRUE(testing::waitUntil([&] { return rowCount(QStringLiteral("ZLATENCY")) == 2; }));
    const Waits waits = finish(store.waits());
    EXPECT_DOUBLE_EQ(*waits.micBoot, 0.25);
    // The second record's 0.0 counts as not measured, so the mean is 0.2 and not 0.1. micBoot has
    // two values: (0.1 + 0.4) / 2 = 0.25.
    EXPECT_DOUBLE_EQ(*waits.cameraBoot, 0.2);
    EXPECT_DOUBLE_EQ(*waits.audioLatency, 0.3);
    EXPECT_DOUBLE_EQ(*waits.videoLatency, 0.7);
    EXPECT_DOUBLE_EQ(*waits.formatLatency, 0.05);
}

// The quit's barrier: every write queued before it has run once it answers,
// timings (which return at once) and keeps alike.
TEST_F(DatasetTest, WritesDoneAnswersAfterEveryWriteQueuedBeforeIt)
{
    Dataset store(support());
    // The first round passes a micBoot of 0, which still makes a row; only the averages leave it
    // out.
    for (int i = 0; i < 20; ++i)
        store.measure(0.1 * i, 0.2, 0.3, std::nullopt, std::nullopt);
    finish(store.writesDone());
    EXPECT_EQ(rowCount(QStringLiteral("ZLATENCY")), 20);

    bool kept = false;
    // A coroutine lambda reaches its captures through the closure object, so `keeping` is a named
    // variable that lives until the task has finished.
    auto keeping = [&]() -> QCoro::Task<> { kept = (co_await store.keep(take(instant()))).has_value(); };
    auto started = keeping(); // runs up to its wait for "dataset.writes"
    finish(store.writesDone());
    // The row is there although `started` has not been waited for: writesDone() was queued behind
    // its write.
    EXPECT_EQ(rowCount(QStringLiteral("ZSAMPLE")), 1);
    // Lets the rest of the coroutine run, which sets `kept` before the locals it refers to go
    // away.
    finish(std::move(started));
    EXPECT_TRUE(kept);
}

TEST_F(DatasetTest, SentCountsTheUploadedSamples)
{
    Dataset store(support());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(finish(store.keep(take(instant(i)))));
    const auto samples = store.page(std::nullopt);
    // Three of the five are marked, so that the two numbers of the answer differ and cannot be
    // mistaken for each other.
    for (int i = 0; i < 3; ++i)
        samples.at(i)->setUploaded(true);
    store.container()->mainContext().save();
    EXPECT_EQ(finish(store.sent()), (std::pair<qint64, qint64> { 3, 5 }));
}

TEST_F(DatasetTest, StatisticsHandTheReaderTheStoreFileAndPassItsAnswerOn)
{
    Dataset store(support());
    QString askedFile;
    QString askedSilent;
    auto read = [&](const QString& path, const QDateTime&, const QString& silent, std::stop_token) -> QCoro::Task<int> {
        askedFile = path;
        askedSilent = silent;
        co_return 42;
    };
    EXPECT_EQ(finish(store.statistics(QStringLiteral("Video"), read, {})), 42);
    EXPECT_EQ(askedFile, file());
    EXPECT_EQ(askedSilent, QStringLiteral("Video"));
}

TEST_F(DatasetTest, StatisticsThrowCancellationWhenCancelledWhileTheReaderRuns)
{
    Dataset store(support());
    std::stop_source source;
    auto read = [&](const QString&, const QDateTime&, const QString&, std::stop_token) -> QCoro::Task<int> {
        // The stop arrives while the reader runs, and the reader still returns a value.
        // statistics() must throw instead of passing that 1 on, so looking at the token only
        // beforehand would not be enough.
        source.request_stop();
        co_return 1;
    };
    EXPECT_THROW(
        finish(store.statistics(QStringLiteral("Video"), read, source.get_token())), platform::CancellationError);
}

TEST_F(DatasetTest, AFileThatIsNotADatabaseLeavesTheStoreClosedAndQuiet)
{
    ASSERT_TRUE(QDir().mkpath(support()));
    const QByteArray junk = QByteArray("not a database, just some text\n").repeated(100);
    ASSERT_TRUE(writeFile(file(), junk));
    Dataset store(support());
    EXPECT_FALSE(store.container());
    EXPECT_TRUE(store.page(std::nullopt).isEmpty());
    EXPECT_EQ(finish(store.waits()), Waits {});
    // A closed store has no counts to give, which differs from the pair of zeros that an empty,
    // open store answers.
    EXPECT_EQ(finish(store.sent()), std::nullopt);
    // These two have no result to check; what matters is that they return quietly and leave the
    // file as it was, which the last line compares byte for byte.
    store.measure(1, 1, 1, 1, 1);
    store.forgetWaits();
    bool called = false;
    auto read = [&](const QString&, const QDateTime&, const QString&, std::stop_token) -> QCoro::Task<int> {
        called = true;
        co_return 1;
    };
    // The error comes before the reader is started, so a reader never gets the path of a file that
    // did not open.
    EXPECT_THROW(finish(store.statistics(QStringLiteral("Video"), read, {})), FileReadUnknownError);
    EXPECT_FALSE(called);
    EXPECT_EQ(readAll(file()), junk);
}

TEST_F(DatasetTest, AFolderThatCannotBeMadeLeavesTheStoreClosed)
{
    // The kernel allows no new directories in /proc, not even for root, so this works whoever runs
    // the tests.
    Dataset store(QStringLiteral("/proc/veltrin-store-test"));
    EXPECT_FALSE(store.container());
    EXPECT_FALSE(finish(store.keep(take(instant()))));
}

TEST_F(DatasetTest, AReadOnlyDirectoryLeavesTheStoreClosed)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only directories; the /proc case covers a folder that refuses files";
    ASSERT_TRUE(QDir().mkpath(support()));
    // The owner may list and enter the directory but not create files in it.
    ASSERT_TRUE(QFile::setPermissions(support(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    {
        Dataset store(support());
        // An EXPECT, so that a failure still reaches the line that gives the permission back.
        EXPECT_FALSE(store.container());
    }
    // Without write permission the contents of the directory could not be deleted when the
    // temporary home is cleared away.
    QFile::setPermissions(support(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

TEST_F(DatasetTest, ALaterRunReadsWhatAnEarlierOneKept)
{
    {
        // The inner block closes the first store before the second one opens the same file, so
        // what is found below must have come from disk.
        Dataset store(support());
        ASSERT_TRUE(finish(store.keep(take(instant()))));
        auto context = store.container()->newContext();
        context->insert(std::make_shared<AchievementBadge>(3, instant(5)));
        context->save();
    }
    Dataset store(support());
    ASSERT_TRUE(store.container());
    EXPECT_EQ(store.page(std::nullopt).size(), 1);
    // Read through the new store's main context, while the badge was saved through a separate
    // context of the old one.
    const auto badges = store.container()->mainContext().fetch<AchievementBadge>({});
    ASSERT_EQ(badges.size(), 1);
    EXPECT_EQ(badges.first()->number(), 3);
    EXPECT_EQ(badges.first()->achievedAt(), instant(5));
    EXPECT_FALSE(badges.first()->isReviewed());
}

} // namespace
} // namespace veltrin
