/*
 * Checks usage statistics read from an SQLite store against a separate count over the same rows.
 * Tests write rows through StoreFile, or keep a take in a Dataset, then read the file back as of a
 * given moment and compare the result with file.expected or with literal numbers. The later ones
 * cover a file that is missing, damaged, locked or being written to, and a read that its caller
 * stops. Dates are built in local time, so tests that use fixed dates put a Zone in place before
 * building them.
 */
#include "insights/StatisticsReader.hpp"
#include "insights/tests/StoreFile.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "store/Dataset.hpp"
#include "store/StoreError.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/Zone.hpp"

#include <QFile>
#include <QTimeZone>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace veltrin {
namespace {

using testing::Row;
using testing::StoreFile;
using testing::Zone;

const QString video = QStringLiteral("Video");

// Rows hold their time as seconds since 2001, so each date passes through here on its way into a
// StoreFile.
double at(const QDateTime& date)
{
    return secondsSince2001(date);
}

// The result is in the current time zone, so the same arguments name different instants under UTC
// and Berlin. The default of noon stays clear of midnight and of clock changes.
QDateTime local(int year, int month, int day, int hour = 12, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

// Uses EXPECT rather than ASSERT, so one run reports each field that differs.
void expectSame(const Statistics& read, const Statistics& expected)
{
    EXPECT_EQ(read.today, expected.today);
    EXPECT_EQ(read.start, expected.start);
    EXPECT_EQ(read.apps, expected.apps);
    EXPECT_EQ(read.days, expected.days);
    EXPECT_EQ(read.streak, expected.streak);
}

using testing::finish;

class StatisticsReading : public ::testing::TestWithParam<const char*> {
protected:
    testing::TemporaryHome home;
};

// Takes around the window's start, both sides of the spring clock change in
// Berlin, late at night and after now, in the store's own file.
TEST_P(StatisticsReading, MatchesANaiveCountOfTheSameRows)
{
    const Zone zone(GetParam());
    StoreFile file(home.path() + QStringLiteral("/support"), StoreFile::Kind::dataset);
    const QDateTime now = local(2024, 4, 2, 10);
    const Statistics empty(now);
    // The rows below use literal dates, so the window's start is pinned first. An ASSERT stops
    // here if it moves, before the rows lose their meaning.
    ASSERT_EQ(empty.start, QDate(2023, 5, 1)); // 1 May 2023 is a Monday
    const QDateTime start = empty.start.startOfDay();

    // The first row is one second before the window, so it may count for the app but for no day.
    // The last is one second after now and must not count, while the one exactly at now must. The
    // mode "video" differs from the constant only in case, and the negative numbers test clamping.
    const std::vector<Row> rows {
        { .appId = QStringLiteral("a"), .duration = 10, .words = 20, .recordedAt = at(start.addSecs(-1)) },
        { .appId = QStringLiteral("b"), .duration = 2, .words = 2, .mode = video, .recordedAt = at(start) },
        { .appId = QStringLiteral("a"),
            .duration = 5,
            .words = 3,
            .mode = video,
            .recordedAt = at(local(2024, 3, 30, 23, 59)) },
        { .appId = QStringLiteral("a"), .duration = 7, .words = 1, .recordedAt = at(local(2024, 3, 31, 0, 30)) },
        { .appId = QStringLiteral("b"), .duration = -2, .words = -4, .recordedAt = at(local(2024, 3, 31, 3, 30)) },
        { .appId = QString(), .duration = 1, .words = 1, .recordedAt = at(local(2024, 3, 31, 23, 59)) },
        { .appId = QStringLiteral("a"),
            .duration = 1,
            .words = 1,
            .mode = QStringLiteral("video"),
            .recordedAt = at(local(2024, 4, 1, 8)) },
        { .appId = QStringLiteral("c"), .duration = 3, .words = 3, .recordedAt = at(now) },
        { .appId = QStringLiteral("a"), .duration = 100, .words = 100, .recordedAt = at(now.addSecs(1)) },
    };
    for (const Row& row : rows)
        file.add(row);

    const Statistics read = Statistics::read(file.path(), now, video, {});
    const Statistics expected = file.expected(now, video);
    expectSame(read, expected);
    // The days are 2 April, 1 April, 31 March and 30 March. Without the take exactly at now, the
    // streak would end yesterday and be 3.
    EXPECT_EQ(read.streak, 4);
    // Counts the take before the window and those of 30 March, 31 March and 1 April, but not the
    // one after now.
    EXPECT_EQ(read.apps.value(QStringLiteral("a")).takes, 4);
    // The durations are 2 and -2. A plain sum would give 0, so 2 shows that a negative duration
    // counts as zero.
    EXPECT_EQ(read.apps.value(QStringLiteral("b")).seconds, 2);
}

// UTC has no clock change, while Berlin skips an hour on 31 March 2024. There, 00:30 on that day
// is still 30 March in UTC, so grouping by UTC days would put that take on the wrong date.
INSTANTIATE_TEST_SUITE_P(Zones, StatisticsReading, ::testing::Values("UTC", "Europe/Berlin"));

struct StreakCase {
    const char* name;
    std::vector<int> daysAgo; // one take at noon on each of these days before today
    qint64 streak;
};

// A streak may end today or yesterday, and the first day without a take breaks it. With takes 0
// and 2 days ago the result is 1, and with takes 2 and 3 days ago it is 0.
TEST(StatisticsReader, CountsTheStreakBackFromTodayOrYesterday)
{
    const Zone zone("Europe/Berlin");
    const QDateTime now = local(2024, 4, 2, 18);
    for (const StreakCase& c : {
             StreakCase { "empty", {}, 0 },
             StreakCase { "yesterday and the day before", { 1, 2 }, 2 },
             StreakCase { "today only", { 0 }, 1 },
             StreakCase { "today and two days ago", { 0, 2 }, 1 },
             StreakCase { "neither today nor yesterday", { 2, 3 }, 0 },
             StreakCase { "across the clock change", { 0, 1, 2, 3 }, 4 },
         }) {
        // Each case gets its own directory and file, so rows of one case can't lengthen the streak
        // of the next.
        testing::TemporaryHome home;
        StoreFile file(home.path(), StoreFile::Kind::plain);
        // Days are subtracted on the calendar, not as 24 hours. Noon on 30 March and noon on 31
        // March are only 23 hours apart in Berlin.
        for (const int ago : c.daysAgo)
            file.add({ .recordedAt = at(QDateTime(QDate(2024, 4, 2).addDays(-ago), QTime(12, 0))) });
        const Statistics read = Statistics::read(file.path(), now, video, {});
        EXPECT_EQ(read.streak, c.streak) << c.name;
        expectSame(read, file.expected(now, video));
        if (c.daysAgo.empty()) {
            EXPECT_TRUE(read.apps.isEmpty());
            EXPECT_TRUE(read.days.isEmpty());
        }
    }
}

TEST(StatisticsReader, ReadsNullColumnsAsEmptyAndZero)
{
    const Zone zone("UTC");
    testing::TemporaryHome home;
    StoreFile file(home.path(), StoreFile::Kind::plain);
    const QDateTime now = local(2024, 4, 2, 18);
    file.add({ .appId = std::nullopt, .duration = std::nullopt, .words = std::nullopt, .recordedAt = at(now) });
    file.add({ .appId = std::nullopt, .duration = -1, .words = 4, .mode = video, .recordedAt = at(now) });
    const Statistics read = Statistics::read(file.path(), now, video, {});
    expectSame(read, file.expected(now, video));
    // Both rows land under the empty id. The null row adds one take and nothing else. The second
    // adds a take and 4 words, its duration of -1 becomes 0, and since its mode is video the 4
    // words appear again in the last field.
    EXPECT_EQ(read.apps.value(QString()), (Usage { 0, 4, 2, 0, 4 }));
}

TEST(StatisticsReader, ADayThatReadsAsNoDateIsACorruptFile)
{
    const Zone zone("UTC");
    testing::TemporaryHome home;
    StoreFile file(home.path(), StoreFile::Kind::plain);
    // Far beyond the year 9999, where SQLite's date() answers NULL.
    const double huge = 1e13;
    file.add({ .recordedAt = huge });
    // Now is one hour after the take, because a take later than now would be left out and its date
    // never looked at. 978307200 is the number of seconds from 1970 to 2001.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>((huge + 978307200 + 3600) * 1000));
    EXPECT_THROW((void)Statistics::read(file.path(), now, video, {}), CorruptFileError);
}

TEST(StatisticsReader, FilesThatAreNoStoreFailWithSQLitesMessage)
{
    testing::TemporaryHome home;
    const QString missing = home.path() + QStringLiteral("/missing.store");
    const QString garbage = home.path() + QStringLiteral("/garbage.store");
    QFile out(garbage);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(4096, 'x'));
    out.close();
    // The temporary StoreFile creates dataset.store in this directory and then loses its table,
    // which leaves a valid database without the expected schema.
    StoreFile(home.path() + QStringLiteral("/other"), StoreFile::Kind::plain)
        .execute(QStringLiteral("DROP TABLE ZSAMPLE"));

    // Returns a text even when nothing is thrown, so an unexpected success shows up as a failed
    // comparison.
    const auto messageOf = [](const QString& path) {
        try {
            (void)Statistics::read(path, QDateTime::currentDateTime(), video, {});
        } catch (const StoreError& error) {
            return error.errorDescription;
        }
        return QStringLiteral("no error");
    };
    EXPECT_EQ(messageOf(missing), QStringLiteral("unable to open database file"));
    EXPECT_EQ(messageOf(garbage), QStringLiteral("file is not a database"));
    EXPECT_EQ(
        messageOf(home.path() + QStringLiteral("/other/dataset.store")), QStringLiteral("no such table: ZSAMPLE"));
    // The failed read must not leave an empty database behind, as SQLite does when it opens a
    // missing path with its default flags.
    EXPECT_FALSE(QFile::exists(missing));
}

TEST(StatisticsReader, AWritersLockHeldPastTheTimeoutFailsAsBusy)
{
    testing::TemporaryHome home;
    StoreFile file(home.path(), StoreFile::Kind::plain);
    file.add({ .recordedAt = at(QDateTime::currentDateTime()) });
    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(file.path().toUtf8().constData(), &writer), SQLITE_OK);
    // Outside WAL mode, an exclusive transaction keeps other connections from reading as well as
    // from writing.
    ASSERT_EQ(sqlite3_exec(writer, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    try {
        (void)Statistics::read(file.path(), QDateTime::currentDateTime(), video, {});
        // Records the failure without leaving the test, so the rollback and close below still run.
        ADD_FAILURE() << "read through an exclusive lock";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.errorDescription, QStringLiteral("database is locked"));
    }
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    // The same file reads normally once the lock is gone, so the earlier failure came from the
    // lock alone.
    EXPECT_NO_THROW((void)Statistics::read(file.path(), QDateTime::currentDateTime(), video, {}));
}

TEST(StatisticsReader, ReadsOnItsWorkerAndComesBack)
{
    const Zone zone("UTC");
    testing::TemporaryHome home;
    StoreFile file(home.path(), StoreFile::Kind::plain);
    const QDateTime now = local(2024, 4, 2, 18);
    file.add({ .recordedAt = at(now) });
    StatisticsReader reader;
    const Statistics read = finish(reader.read(file.path(), now, video, {}));
    EXPECT_EQ(read.streak, 1);
}

TEST(StatisticsReader, IsCancelledBeforeAndDuringARead)
{
    testing::TemporaryHome home;
    StoreFile file(home.path(), StoreFile::Kind::plain);
    StatisticsReader reader;
    std::stop_source before;
    // The stop is requested before the read starts, so the file's contents play no part.
    before.request_stop();
    EXPECT_THROW(finish(reader.read(file.path(), QDateTime::currentDateTime(), video, before.get_token())),
        platform::CancellationError);

    // A table without end: the read only stops when its step is stopped.
    file.execute(QStringLiteral("DROP TABLE ZSAMPLE"));
    // The view takes the table's name and offers its columns. Its time of -1e9 lies before 2001,
    // so no row is dropped for being later than now, and the recursion has no limit.
    file.execute(
        QStringLiteral("CREATE VIEW ZSAMPLE AS WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n) "
                       "SELECT 'a' AS ZAPPID, 1.0 AS ZDURATION, 1 AS ZWORDS, 'Audio' AS ZMODE, -1e9 AS ZRECORDEDAT, "
                       "'' AS ZLANGUAGE FROM n"));
    std::stop_source during;
    std::atomic<bool> started = false;
    // Three outcomes stay apart: no value if the thread never got that far, a null pointer if the
    // read returned, and otherwise the exception it threw.
    std::optional<std::exception_ptr> outcome;
    std::thread reading([&] {
        started = true;
        try {
            (void)Statistics::read(file.path(), QDateTime::currentDateTime(), video, during.get_token());
            outcome = nullptr;
        } catch (...) {
            outcome = std::current_exception();
        }
    });
    // The flag is set just before the read is called, so the stop may arrive shortly before or
    // during it. Both must end in CancellationError.
    ASSERT_TRUE(testing::waitUntil([&] { return started.load(); }));
    during.request_stop();
    // The thread writes outcome without a lock, so it may be looked at only after the join.
    reading.join();
    ASSERT_TRUE(outcome && *outcome);
    EXPECT_THROW(std::rethrow_exception(*outcome), platform::CancellationError);
}

TEST(StatisticsReader, ReadsTheStoresStatisticsWhileAnotherConnectionWrites)
{
    const Zone zone("UTC");
    testing::TemporaryHome home;
    Dataset dataset(home.path() + QStringLiteral("/support"));
    StoreFile file(home.path() + QStringLiteral("/other"), StoreFile::Kind::plain);
    Take take;
    // Should midnight fall within this minute, the take belongs to yesterday and the streak is
    // still 1.
    take.recordedAt = QDateTime::currentDateTimeUtc().addSecs(-60);
    take.appId = QStringLiteral("org.gnome.TextEditor");
    take.duration = 4;
    take.words = 3;
    take.mode = video;
    take.output = QStringLiteral("hello");
    ASSERT_TRUE(finish(dataset.keep(std::move(take))));

    sqlite3* writer = nullptr;
    ASSERT_EQ(sqlite3_open(dataset.container()->file().toUtf8().constData(), &writer), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock but lets others read. The update stays uncommitted, so
    // the read must find the 3 words that were kept and not 100.
    ASSERT_EQ(
        sqlite3_exec(writer, "BEGIN IMMEDIATE; UPDATE ZSAMPLE SET ZWORDS = 100", nullptr, nullptr, nullptr), SQLITE_OK);
    StatisticsReader reader;
    const Statistics read = finish(reader.statistics(dataset, video, {}));
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);
    EXPECT_EQ(read.apps.value(QStringLiteral("org.gnome.TextEditor")), (Usage { 4, 3, 1, 4, 3 }));
    EXPECT_EQ(read.streak, 1);
}

} // namespace
} // namespace veltrin
