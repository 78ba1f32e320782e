#include "insights/Tally.hpp"

#include "insights/StatisticsDatabase.hpp"
#include "platform/core/Bundle.hpp"

#include <algorithm>
#include <optional>

namespace veltrin {
namespace {

const QString totals = QStringLiteral(
    "SELECT sum(max(0, coalesce(ZDURATION, 0))), sum(max(0, coalesce(ZWORDS, 0))), max(coalesce(ZWORDS, 0)),\n"
    "       count(CASE WHEN ZMODE = ?1 THEN 1 END),\n"
    "       sum(CASE WHEN ZMODE = ?1 THEN max(0, coalesce(ZDURATION, 0)) END),\n"
    "       sum(CASE WHEN ZMODE = ?1 THEN max(0, coalesce(ZWORDS, 0)) END),\n"
    "       count(DISTINCT CASE WHEN coalesce(ZAPPID, '') NOT IN ('', ?2) THEN ZAPPID END)\n"
    "FROM ZSAMPLE");
const QString daysQuery = QStringLiteral(
    "SELECT CAST(julianday(date(CAST(ZRECORDEDAT + 978307200 AS INTEGER), 'unixepoch', 'localtime')) AS INTEGER),\n"
    "       sum(max(0, coalesce(ZDURATION, 0)))\n"
    "FROM ZSAMPLE GROUP BY 1 ORDER BY 1");
const QString languagesQuery = QStringLiteral("SELECT count(*) FROM ZSAMPLE WHERE ZLANGUAGE != '' GROUP BY ZLANGUAGE");

} // namespace

Tally Tally::read(const QString& file, const QString& silent, const std::stop_token& token)
{
    const QString own = platform::Bundle::main().identifier();
    StatisticsDatabase database(file, token);
    return database.transaction([&] {
        Tally tally;
        database.query(totals, { silent, own }, [&](const StatisticsDatabase::Row& row) {
            tally.seconds = row.real(0);
            tally.words = row.integer(1);
            tally.longestTake = row.integer(2);
            tally.silentTakes = row.integer(3);
            tally.silentSeconds = row.real(4);
            tally.silentWords = row.integer(5);
            tally.apps = row.integer(6);
        });

        std::optional<qint64> previous;
        qint64 run = 0;
        database.query(daysQuery, {}, [&](const StatisticsDatabase::Row& row) {
            const qint64 day = row.integer(0);
            tally.activeDays += 1;
            run = previous && *previous == day - 1 ? run + 1 : 1;
            tally.longestRun = std::max(tally.longestRun, run);
            tally.busiestDay = std::max(tally.busiestDay, row.real(1));
            previous = day;
        });

        QList<qint64> counts;
        database.query(languagesQuery, {}, [&](const StatisticsDatabase::Row& row) { counts.append(row.integer(0)); });
        qint64 total = 0;
        for (const qint64 count : counts)
            total += count;
        tally.languages = std::ranges::count_if(counts, [&](qint64 c) { return c >= 10 && 20 * c >= total; });
        return tally;
    });
}

} // namespace veltrin
