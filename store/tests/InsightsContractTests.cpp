// The store file is also read with plain SQL over read-only connections of
// their own (Dataset::activity and Dataset::lifetime, for the insights):
// these tests run those reads over a file the store wrote, while the store
// keeps it open.

#include "store/Dataset.hpp"
#include "store/StoreError.hpp"
#include "store/tests/StoreTesting.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::finish;
using testing::ReadOnlyFile;

// Writes takes through a Dataset and reads them back from its file on separate connections,
// checking column types and units, the sums of activity and lifetime, the error for a missing file
// and the index behind a history page. Most tests save rows with keep, then hand file() to a
// static read or to ReadOnlyFile. The store member stays open meanwhile. container() must have
// succeeded before file() is used, since file() dereferences it.
class InsightsContract : public ::testing::Test {
protected:
    void keep(const QDateTime& at, const QString& appId, const QString& mode, double duration, qint64 words)
    {
        Dataset::Take take = testing::take(at);
        take.appId = appId;
        take.mode = mode;
        take.duration = duration;
        take.words = words;
        // ASSERT_TRUE returns only from this helper: after a failed save the test records the
        // failure and runs on to its reads.
        ASSERT_TRUE(finish(store.keep(take)));
    }
    [[nodiscard]] QString file() const { return store.container()->file(); }

    // Declared before the store, so the directory exists when the store's path is built and
    // outlasts the store on destruction.
    testing::TemporaryHome home;
    Dataset store { home.path() + QStringLiteral("/support") };
};

TEST_F(InsightsContract, AReadOnlyConnectionSeesSavedRowsInTheAgreedUnits)
{
    ASSERT_TRUE(store.container());
    const QDateTime at = testing::instant();
    keep(at, QString(), QStringLiteral("Auto"), 3.5, 9);
    const auto rows = ReadOnlyFile(file()).rows(QStringLiteral(
        "SELECT ZRECORDEDAT + 978307200, typeof(ZRECORDEDAT), typeof(ZDURATION), typeof(ZWORDS), ZAPPID, ZMODE, "
        "ZLANGUAGE, ZDURATION, ZWORDS, ZISUPLOADED, length(ZIDENTIFIER), ZFOLDER FROM ZSAMPLE"));
    ASSERT_EQ(rows.size(), 1);
    const QVariantList& row = rows.first();
    EXPECT_DOUBLE_EQ(row.at(0).toDouble(), static_cast<double>(at.toMSecsSinceEpoch()) / 1000.0);
    EXPECT_EQ(row.at(1).toString(), QStringLiteral("real"));
    EXPECT_EQ(row.at(2).toString(), QStringLiteral("real"));
    EXPECT_EQ(row.at(3).toString(), QStringLiteral("integer"));
    EXPECT_EQ(row.at(4), QVariant(QString()));
    EXPECT_EQ(row.at(5).toString(), QStringLiteral("Auto"));
    // A NULL would also convert to an empty string, so the next check alone could not tell the two
    // apart.
    ASSERT_FALSE(row.at(6).isNull());
    EXPECT_EQ(row.at(6).toString(), QString());
    EXPECT_EQ(row.at(7).toDouble(), 3.5);
    EXPECT_EQ(row.at(8).toLongLong(), 9);
    EXPECT_EQ(row.at(9).toLongLong(), 0);
    EXPECT_EQ(row.at(10).toLongLong(), 36);
    EXPECT_FALSE(row.at(11).toString().isEmpty());
}

TEST_F(InsightsContract, TheStatisticsQueriesGiveTheExpectedSums)
{
    ASSERT_TRUE(store.container());
    // Local noon of today and yesterday, so the days do not depend on the zone.
    const QDate todayDate = QDate::currentDate();
    const QDateTime today(todayDate, QTime(12, 0));
    // addDays moves by calendar day and keeps the local time, so this is noon even across a clock
    // change.
    const QDateTime yesterday = today.addDays(-1);
    const QDateTime now = today.addSecs(3600);
    const QDateTime start = today.addDays(-30);
    const QString video = QStringLiteral("Video");

    keep(start.addSecs(-60), QStringLiteral("a"), QStringLiteral("Audio"), 10, 20); // before the window
    keep(start, QStringLiteral("b"), video, 2, 2); // exactly at the start: inside
    keep(yesterday, QStringLiteral("a"), video, 5, 3);
    keep(yesterday, QStringLiteral("b"), video, -2, 4); // a negative duration adds 0
    keep(today, QStringLiteral("a"), QStringLiteral("video"), 1, 1); // not silent: case matters
    keep(now.addSecs(1), QStringLiteral("a"), video, 100, 100); // after now: nowhere

    const Activity activity = Dataset::activity(file(), start, now, video, {});
    const auto sums = [](double seconds, qint64 words, double silentSeconds, qint64 silentWords) {
        return TakeSums { seconds, words, 1, silentSeconds, silentWords };
    };
    // The list is compared in order: the undated sum of what came before the window first, then by
    // day and app. Had the take one second after now been counted, today's row for "a" would hold
    // 101 seconds and 101 words.
    const QList<AppSums> expected {
        { std::nullopt, QStringLiteral("a"), sums(10, 20, 0, 0) },
        { start.date(), QStringLiteral("b"), sums(2, 2, 2, 2) },
        { yesterday.date(), QStringLiteral("a"), sums(5, 3, 5, 3) },
        { yesterday.date(), QStringLiteral("b"), sums(0, 4, 0, 4) },
        { todayDate, QStringLiteral("a"), sums(1, 1, 0, 0) },
    };
    EXPECT_EQ(activity.apps, expected);
    // Yesterday and today adjoin; the take at the start lies 30 days back and adds nothing to the
    // run.
    EXPECT_EQ(activity.streak, 2);
}

TEST_F(InsightsContract, TheLifetimeReadCountsEveryTake)
{
    ASSERT_TRUE(store.container());
    const QDateTime noon(QDate::currentDate(), QTime(12, 0));
    const QString video = QStringLiteral("Video");
    keep(noon.addDays(-3), QStringLiteral("a"), video, 4, 7);
    keep(noon.addDays(-2), QStringLiteral("own"), QStringLiteral("Audio"), 6, 2);
    keep(noon.addDays(-2), QString(), QStringLiteral("Audio"), -1, 1);
    keep(noon, QStringLiteral("b"), video, 1, 3);

    // Seconds are 4 + 6 + 0 + 1 = 11, the negative duration adding 0, and words 7 + 2 + 1 + 3 =
    // 13. The longest take is measured in words (7), the busiest day in seconds (6, two days ago).
    // Of the four app ids only "a" and "b" count: "own" is passed as the one to leave out, and the
    // empty id is no app.
    const Lifetime lifetime = Dataset::lifetime(file(), video, QStringLiteral("own"), {});
    // seconds, words, longest take; silent seconds, words, takes; apps;
    // active days, longest run, busiest day; languages (none has ten takes).
    EXPECT_EQ(lifetime, (Lifetime { 11, 13, 7, 5, 10, 2, 2, 3, 2, 6, 0 }));
}

TEST_F(InsightsContract, AFileThatIsNoStoreFailsWithSQLitesMessage)
{
    const QString missing = home.path() + QStringLiteral("/missing.store");
    EXPECT_THROW((void)Dataset::lifetime(missing, QStringLiteral("Video"), QString(), {}), StoreError);
    try {
        (void)Dataset::activity(missing, QDateTime::currentDateTime(), QDateTime::currentDateTime(), {}, {});
        // Reached only when the read did not throw; without it the test would pass with no message
        // checked.
        ADD_FAILURE() << "read a missing file";
    } catch (const StoreError& error) {
        EXPECT_EQ(error.errorDescription, QStringLiteral("unable to open database file"));
    }
}

TEST_F(InsightsContract, PagesOfTheHistoryUseTheRecordedAtIndex)
{
    ASSERT_TRUE(store.container());
    // The plan depends on the schema and the query, so the table can stay empty and the bound
    // values only fill the placeholders.
    const auto plan = ReadOnlyFile(file()).rows(
        QStringLiteral(
            "EXPLAIN QUERY PLAN SELECT * FROM ZSAMPLE WHERE ZRECORDEDAT < ? ORDER BY ZRECORDEDAT DESC LIMIT ?"),
        { 0.0, 25 });
    ASSERT_FALSE(plan.isEmpty());
    // The last column of a plan row is its readable detail. Without the index SQLite would have to
    // scan and sort the whole table for each page.
    EXPECT_TRUE(plan.first().last().toString().contains(QStringLiteral("USING INDEX ZSAMPLE_ZRECORDEDAT_INDEX")))
        << plan.first().last().toString().toStdString();
}

} // namespace
} // namespace veltrin
