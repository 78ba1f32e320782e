/*
 * Writes rows to a store file and, from the same rows kept in memory, works out the totals that a
 * query over that file should give. Each added row is stored in m_rows and then written either
 * through a Dataset or by a plain INSERT, depending on the kind chosen at construction. The
 * expected sums walk m_rows and do not open the file, so they stay independent of the SQL they are
 * compared with. Both clamp negative durations and words to zero and use localDay() to place a row
 * in the process's time zone.
 */
#include "insights/tests/StoreFile.hpp"

#include "store/Dataset.hpp"
#include "tests/support/EventLoop.hpp"

#include <QDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

namespace veltrin::testing {
namespace {

// Seconds from 1970 to 2001 in UTC: 31 years with 8 leap days are 11323 days of 86400 seconds.
constexpr qint64 epoch2001 = 978307200;

bool keep(Dataset& dataset, Take take)
{
    // The outer optional tells that the coroutine has finished, the inner one whether keep() gave
    // a value. The lambda and the running task stay in scope during the wait, because the
    // coroutine reaches its captures through the lambda.
    std::optional<std::optional<QString>> result;
    auto task = [&]() -> QCoro::Task<> { result = co_await dataset.keep(std::move(take)); };
    auto running = task();
    return waitUntil([&] { return result.has_value(); }) && result->has_value();
}

} // namespace

QDate localDay(double recordedAt)
{
    // The day depends on the process's zone: 84600 is 23:30 UTC on 1 January 2001, but already 2
    // January in Berlin.
    const auto seconds = static_cast<qint64>(recordedAt + epoch2001); // truncated, as CAST does
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().date();
}

StoreFile::StoreFile(const QString& folder, Kind kind)
{
    // The dataset sets up its own file, so this branch returns before the table is made by hand.
    if (kind == Kind::dataset) {
        m_dataset = std::make_unique<Dataset>(folder);
        m_path = m_dataset->container()->file();
        return;
    }
    QDir().mkpath(folder);
    m_path = folder + QStringLiteral("/dataset.store");
    execute(QStringLiteral("CREATE TABLE ZSAMPLE (Z_PK INTEGER PRIMARY KEY, ZAPPID VARCHAR, ZDURATION FLOAT, "
                           "ZWORDS INTEGER, ZMODE VARCHAR, ZRECORDEDAT TIMESTAMP, ZLANGUAGE VARCHAR)"));
    execute(QStringLiteral("CREATE INDEX ZSAMPLE_ZRECORDEDAT_INDEX ON ZSAMPLE (ZRECORDEDAT)"));
}

StoreFile::~StoreFile() = default;

void StoreFile::execute(const QString& sql) const
{
    sqlite3* database = nullptr;
    // A failed ASSERT leaves just this function; the caller goes on.
    ASSERT_EQ(sqlite3_open(m_path.toUtf8().constData(), &database), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(database, sql.toUtf8().constData(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << (error ? error : "") << " in " << sql.toStdString();
    // After a successful statement error is still null, which sqlite3_free accepts.
    sqlite3_free(error);
    sqlite3_close(database);
}

void StoreFile::add(const Row& row)
{
    m_rows.push_back(row);
    if (m_dataset) {
        Take take;
        // Times are rounded to whole milliseconds on this path. A missing value becomes an empty
        // id or zero and row.language is not passed on, so tests about NULLs or languages use the
        // plain kind.
        take.recordedAt = QDateTime::fromMSecsSinceEpoch(std::llround((row.recordedAt + epoch2001) * 1000));
        take.appId = row.appId.value_or(QString());
        take.duration = row.duration.value_or(0);
        take.words = row.words.value_or(0);
        take.mode = row.mode;
        take.output = QStringLiteral("hello");
        ASSERT_TRUE(keep(*m_dataset, std::move(take)));
        return;
    }
    // Quotes are doubled, so it's becomes 'it''s', and a missing value becomes an unquoted NULL.
    const auto text = [](const std::optional<QString>& value) {
        return value
            ? QLatin1Char('\'') + QString(*value).replace(QLatin1Char('\''), QStringLiteral("''")) + QLatin1Char('\'')
            : QStringLiteral("NULL");
    };
    // One arg() call fills all six places, so a %2 inside a value is not replaced in turn.
    // Seventeen digits let a double read back unchanged.
    execute(QStringLiteral("INSERT INTO ZSAMPLE (ZAPPID, ZDURATION, ZWORDS, ZMODE, ZRECORDEDAT, ZLANGUAGE) "
                           "VALUES (%1, %2, %3, %4, %5, %6)")
                .arg(text(row.appId), row.duration ? QString::number(*row.duration, 'g', 17) : QStringLiteral("NULL"),
                    row.words ? QString::number(*row.words) : QStringLiteral("NULL"), text(row.mode),
                    QString::number(row.recordedAt, 'g', 17), text(row.language)));
}

Statistics StoreFile::expected(const QDateTime& now, const QString& silent) const
{
    Statistics statistics(now);
    const double nowSeconds = secondsSince2001(now);
    const double startSeconds = secondsSince2001(statistics.start.startOfDay());
    std::set<QDate> active;
    for (const Row& row : m_rows) {
        // A row recorded exactly at now still counts.
        if (row.recordedAt > nowSeconds)
            continue;
        const bool isSilent = row.mode == silent;
        const double seconds = std::max(0.0, row.duration.value_or(0));
        const qint64 words = std::max<qint64>(0, row.words.value_or(0));
        const Usage usage { seconds, words, 1, isSilent ? seconds : 0, isSilent ? words : 0 };
        // Rows before the first day are added without a day, yet they enter the active set below,
        // so a streak can reach back past the start.
        const std::optional<QDate> day
            = row.recordedAt < startSeconds ? std::nullopt : std::optional(localDay(row.recordedAt));
        statistics.add(day, row.appId.value_or(QString()), usage);
        active.insert(localDay(row.recordedAt));
    }
    // A day without takes so far does not break the streak: with nothing today but takes on the
    // two days before, it is 2.
    QDate day = active.contains(statistics.today) ? statistics.today : statistics.today.addDays(-1);
    while (active.contains(day)) {
        ++statistics.streak;
        day = day.addDays(-1);
    }
    return statistics;
}

Tally StoreFile::expectedTally(const QString& silent, const QString& own) const
{
    Tally tally;
    std::set<QString> apps;
    std::map<QDate, double> days;
    std::map<QString, qint64> languages;
    qint64 withLanguage = 0;
    for (const Row& row : m_rows) {
        const double seconds = std::max(0.0, row.duration.value_or(0));
        const qint64 words = std::max<qint64>(0, row.words.value_or(0));
        tally.seconds += seconds;
        tally.words += words;
        tally.longestTake = std::max(tally.longestTake, row.words.value_or(0));
        if (row.mode == silent) {
            tally.silentSeconds += seconds;
            tally.silentWords += words;
            tally.silentTakes += 1;
        }
        const QString app = row.appId.value_or(QString());
        if (!app.isEmpty() && app != own)
            apps.insert(app);
        // The += creates the entry even for zero seconds, which makes a day of clamped durations
        // count as active.
        days[localDay(row.recordedAt)] += seconds;
        if (!row.language.isEmpty()) {
            ++languages[row.language];
            ++withLanguage;
        }
    }
    tally.apps = static_cast<qint64>(apps.size());
    qint64 run = 0;
    std::optional<QDate> previous;
    // The map yields days in date order, which the run relies on: days 1, 2, 3 and 5 give runs of
    // 1, 2, 3 and 1.
    for (const auto& [day, seconds] : days) {
        ++tally.activeDays;
        run = previous && previous->addDays(1) == day ? run + 1 : 1;
        tally.longestRun = std::max(tally.longestRun, run);
        tally.busiestDay = std::max(tally.busiestDay, seconds);
        previous = day;
    }
    // A language needs ten takes and a twentieth of the takes that name a language. Beside 200
    // others, 10 takes fail (200 < 210) and 11 pass (220 >= 211).
    for (const auto& [language, count] : languages)
        tally.languages += count >= 10 && 20 * count >= withLanguage ? 1 : 0;
    return tally;
}

} // namespace veltrin::testing
