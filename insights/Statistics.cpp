/*
 * Sums usage into one map per application and one per day, and derives the other figures from them
 * when asked. Construction fixes today and the start of the window; reading then queries the store
 * from that start and feeds each row through add. A row without a day counts towards the lifetime
 * map alone, so the days may add up to less than the lifetime total.
 */
#include "insights/Statistics.hpp"

#include "store/Dataset.hpp"

#include <cmath>

namespace veltrin {
namespace {

// Seconds from the Unix epoch to 2001-01-01 00:00:00 UTC.
constexpr double epoch2001 = 978307200;

Usage usageOf(const TakeSums& sums)
{
    return { sums.seconds, sums.words, sums.takes, sums.silentSeconds, sums.silentWords };
}

} // namespace

double secondsSince2001(const QDateTime& date)
{
    return static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 - epoch2001;
}

Statistics::Statistics(const QDateTime& now)
    : now(now)
    , today(now.toLocalTime().date())
{
    const QDate firstMonth = QDate(today.year(), today.month(), 1).addMonths(-(monthCount - 1));
    // Goes back to the Monday of that week: a month beginning on a Thursday, day 4, starts the
    // window 3 days earlier.
    start = firstMonth.addDays(-(firstMonth.dayOfWeek() - 1)); // Monday is 1, Sunday 7
}

void Statistics::add(const std::optional<QDate>& day, const QString& appId, const Usage& usage)
{
    apps[appId] += usage;
    if (!day)
        return;
    ActivityDay& entry = days[*day];
    // The lookup above creates a missing entry without its date, so the id is set here.
    entry.id = *day;
    entry.apps[appId] += usage;
}

Usage Statistics::total() const
{
    Usage sum;
    for (const Usage& usage : apps)
        sum += usage;
    return sum;
}

int Statistics::minutesToInsights() const
{
    // Rounds up: at 430 s, 170 are left, which is 2.83 minutes and gives 3. From 600 s on the
    // result stays at 1.
    return std::max(1, static_cast<int>(std::ceil((insightsUnlock - total().seconds) / 60)));
}

QList<AppUsage> Statistics::rankedApps() const
{
    return AppUsage::ranked(apps);
}

QList<AppUsage> Statistics::ribbonApps() const
{
    QList<AppUsage> ribbon = AppUsage::grouped(apps, ribboned);
    ribbon.removeIf([](const AppUsage& app) { return !(app.usage.seconds > 0); });
    return ribbon;
}

QList<AppUsage> Statistics::topApps() const
{
    QList<AppUsage> top = ribbonApps();
    top.removeIf([](const AppUsage& app) { return app.id == AppUsage::otherID; });
    return top;
}

Usage Statistics::usage(const QString& id, const AppUsages& apps, const QSet<QString>& top)
{
    // An application without usage yields an empty value. The other-apps id has no entry of its
    // own to look up: it is the sum of whatever is not in top.
    if (id != AppUsage::otherID)
        return apps.value(id);
    Usage rest;
    for (auto it = apps.begin(); it != apps.end(); ++it) {
        if (!top.contains(it.key()))
            rest += it.value();
    }
    return rest;
}

std::optional<std::pair<QDate, QDate>> Statistics::streakDays() const
{
    if (streak < 1)
        return std::nullopt;
    // A streak still stands when today has no take yet; it then ends yesterday. With 3 days ending
    // on the 10th, the first is the 8th.
    const QDate last = days.contains(today) ? today : today.addDays(-1);
    return std::pair { last.addDays(1 - streak), last };
}

QList<ActivityDay> Statistics::recent(int count) const
{
    QList<ActivityDay> result;
    result.reserve(count);
    // A count of 7 runs from offset -6 to 0. Days without takes get an empty entry, so the result
    // has no gaps.
    for (int offset = 1 - count; offset <= 0; ++offset) {
        const QDate day = today.addDays(offset);
        result.append(days.value(day, ActivityDay { day, {} }));
    }
    return result;
}

QList<qint64> Statistics::wordsSaid(const QList<ActivityDay>& by) const
{
    QList<qint64> result(by.size());
    // Works back from the lifetime total, taking off the days already passed. With 100 words in
    // total and 10 and 20 on the last two days, the results are 80 and 100. The list must
    // therefore be oldest first and reach the latest day with words.
    qint64 later = 0;
    const qint64 words = total().words;
    for (qsizetype i = by.size() - 1; i >= 0; --i) {
        result[i] = words - later;
        later += by[i].total().words;
    }
    return result;
}

QList<std::optional<ActivityDay>> Statistics::grid() const
{
    const qint64 elapsed = start.daysTo(today);
    if (elapsed < 0)
        return {};
    // Rounds the days, today included, up to whole weeks: 9 elapsed days are 10 days and give 14
    // cells, the last 4 empty.
    const qint64 cells = (elapsed + 1 + 6) / 7 * 7;
    QList<std::optional<ActivityDay>> result;
    result.reserve(cells);
    for (qint64 i = 0; i < cells; ++i) {
        const QDate day = start.addDays(i);
        if (day > today)
            result.append(std::nullopt);
        else
            result.append(days.value(day, ActivityDay { day, {} }));
    }
    return result;
}

AppBreakdown Statistics::breakdown(const std::optional<QDate>& on) const
{
    AppUsages map;
    if (on) {
        map = days.value(*on).apps;
    } else {
        // The map is sorted by date, so this starts at the first day inside the window.
        for (auto day = days.lowerBound(start); day != days.end(); ++day) {
            for (auto app = day->apps.begin(); app != day->apps.end(); ++app)
                map[app.key()] += app.value();
        }
    }
    // Summed before grouping, so the total covers the applications merged into the other-apps row
    // too.
    Usage total;
    for (const Usage& usage : map)
        total += usage;
    return { total, AppUsage::grouped(map, AppBreakdown::listed) };
}

Statistics Statistics::read(
    const QString& file, const QDateTime& now, const QString& silent, const std::stop_token& token)
{
    // Built first because its start bounds the query. startOfDay gives the first moment that
    // exists on that local day, even where midnight is skipped.
    Statistics statistics(now);
    const Activity activity = Dataset::activity(file, statistics.start.startOfDay(), now, silent, token);
    for (const AppSums& app : activity.apps)
        statistics.add(app.day, app.appId, usageOf(app.sums));
    statistics.streak = activity.streak;
    return statistics;
}

} // namespace veltrin
