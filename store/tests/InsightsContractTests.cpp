// The store file is read by the insights with plain SQL over a read-only
// connection of their own: these tests run their query text over a file the
// store wrote, while the store keeps it open.

#include "store/Dataset.hpp"
#include "store/tests/StoreTesting.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QStringList>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using testing::finish;
using testing::ReadOnlyFile;

const QString usage
    = QStringLiteral("sum(max(0, coalesce(ZDURATION, 0))), sum(max(0, coalesce(ZWORDS, 0))), count(*),\n"
                     "sum(CASE WHEN ZMODE = ?1 THEN max(0, coalesce(ZDURATION, 0)) ELSE 0 END),\n"
                     "sum(CASE WHEN ZMODE = ?1 THEN max(0, coalesce(ZWORDS, 0)) ELSE 0 END)");
const QString localDay = QStringLiteral("date(CAST(ZRECORDEDAT + 978307200 AS INTEGER), 'unixepoch', 'localtime')");

const QString applications = QStringLiteral("SELECT coalesce(ZAPPID, ''), ") + usage
    + QStringLiteral("\nFROM ZSAMPLE WHERE ZRECORDEDAT < ?2 GROUP BY coalesce(ZAPPID, '')");
const QString days = QStringLiteral("SELECT ") + localDay + QStringLiteral(" AS day, coalesce(ZAPPID, ''), ") + usage
    + QStringLiteral(
        "\nFROM ZSAMPLE WHERE ZRECORDEDAT >= ?2 AND ZRECORDEDAT <= ?3\nGROUP BY day, coalesce(ZAPPID, '')");
const QString streak = QStringList {
    QStringLiteral("WITH RECURSIVE active(day) AS ("),
    QStringLiteral("    SELECT date(CAST(? + 978307200 AS INTEGER), 'unixepoch', 'localtime')"),
    QStringLiteral("    UNION ALL"),
    QStringLiteral("    SELECT date(day, '-1 day') FROM active"),
    QStringLiteral("    WHERE EXISTS ("),
    QStringLiteral("        SELECT 1 FROM ZSAMPLE"),
    QStringLiteral("        WHERE ZRECORDEDAT >= strftime('%s', day, 'utc') - 978307200"),
    QStringLiteral("          AND ZRECORDEDAT < strftime('%s', date(day, '+1 day'), 'utc') - 978307200"),
    QStringLiteral("          AND ZRECORDEDAT <= ?"),
    QStringLiteral("    )"),
    QStringLiteral(")"),
    QStringLiteral("SELECT count(*) - 1 FROM active"),
}.join(QLatin1Char('\n'));

double since2001(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

class InsightsContract : public ::testing::Test {
protected:
    void keep(const QDateTime& at, const QString& appId, const QString& mode, double duration, qint64 words)
    {
        Dataset::Take take = testing::take(at);
        take.appId = appId;
        take.mode = mode;
        take.duration = duration;
        take.words = words;
        ASSERT_TRUE(finish(store.keep(take)));
    }
    [[nodiscard]] QString file() const { return store.container()->file(); }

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

    const ReadOnlyFile reader(file());
    const QVariantList window { video, since2001(start), since2001(now) };

    const auto before = reader.rows(applications, { video, since2001(start) });
    ASSERT_EQ(before.size(), 1);
    EXPECT_EQ(before.at(0).at(0).toString(), QStringLiteral("a"));
    EXPECT_EQ(before.at(0).at(1).toDouble(), 10);
    EXPECT_EQ(before.at(0).at(2).toLongLong(), 20);
    EXPECT_EQ(before.at(0).at(3).toLongLong(), 1);
    EXPECT_EQ(before.at(0).at(4).toDouble(), 0);
    EXPECT_EQ(before.at(0).at(5).toLongLong(), 0);

    QMap<QString, QList<double>> perDay;
    for (const QVariantList& row : reader.rows(days, window)) {
        QList<double> sums;
        for (int column = 2; column < 7; ++column)
            sums.append(row.at(column).toDouble());
        perDay.insert(row.at(0).toString() + QLatin1Char('/') + row.at(1).toString(), sums);
    }
    const auto key = [](const QDateTime& at, const char* app) {
        return at.date().toString(Qt::ISODate) + QLatin1Char('/') + QLatin1StringView(app);
    };
    const QMap<QString, QList<double>> expected {
        { key(start, "b"), { 2, 2, 1, 2, 2 } },
        { key(yesterday, "a"), { 5, 3, 1, 5, 3 } },
        { key(yesterday, "b"), { 0, 4, 1, 0, 4 } },
        { key(today, "a"), { 1, 1, 1, 0, 0 } },
    };
    EXPECT_EQ(perDay, expected);

    const double anchor = since2001(QDateTime(todayDate, QTime(0, 0)));
    const auto streakRows = reader.rows(streak, { anchor, since2001(now) });
    ASSERT_EQ(streakRows.size(), 1);
    EXPECT_EQ(streakRows.at(0).at(0).toLongLong(), 2);
}

TEST_F(InsightsContract, PagesOfTheHistoryUseTheRecordedAtIndex)
{
    ASSERT_TRUE(store.container());
    const auto plan = ReadOnlyFile(file()).rows(
        QStringLiteral(
            "EXPLAIN QUERY PLAN SELECT * FROM ZSAMPLE WHERE ZRECORDEDAT < ? ORDER BY ZRECORDEDAT DESC LIMIT ?"),
        { 0.0, 25 });
    ASSERT_FALSE(plan.isEmpty());
    EXPECT_TRUE(plan.first().last().toString().contains(QStringLiteral("USING INDEX ZSAMPLE_ZRECORDEDAT_INDEX")))
        << plan.first().last().toString().toStdString();
}

} // namespace
} // namespace veltrin
