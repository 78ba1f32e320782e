/*
 * Sorts moments into age groups by comparing them with four day starts, and words what a group
 * shows. HistoryMarks::at() fixes those starts for one `now` and zone, bucket() and interval()
 * both read them, and span() packs one interval with its title for detail() and when(). bucket()
 * and interval() must agree on the edges, or a group's totals would cover other days than its
 * rows.
 */
#include "insights/HistoryGrouping.hpp"

#include "platform/text/Formats.hpp"

namespace veltrin {

namespace {

// Outer ends for the two open groups. The far end lets today's interval take in moments after
// `now`, as bucket() does.
const QDateTime distantPast = QDateTime(QDate(1, 1, 1), QTime(0, 0), QTimeZone::utc());
const QDateTime distantFuture = QDateTime(QDate(4001, 1, 1), QTime(0, 0), QTimeZone::utc());

} // namespace

QString historyTitle(HistoryBucket bucket)
{
    switch (bucket) {
    case HistoryBucket::today:
        return QStringLiteral("Today");
    case HistoryBucket::yesterday:
        return QStringLiteral("Yesterday");
    case HistoryBucket::thisWeek:
        return QStringLiteral("This week");
    case HistoryBucket::lastWeek:
        return QStringLiteral("Last week");
    case HistoryBucket::earlier:
        break;
    }
    return QStringLiteral("Earlier");
}

HistoryMarks HistoryMarks::at(const QDateTime& now, const QTimeZone& zone)
{
    // The date is taken in `zone` first, since one instant can fall on different days. On a
    // Wednesday sinceMonday is 2, so the weeks start 2 and 9 days back; on a Sunday 6 and 13.
    const QDate day = now.toTimeZone(zone).date();
    // Days since Monday: Qt counts Monday as 1, so Sunday (7) is six days on.
    const int sinceMonday = day.dayOfWeek() - 1;
    return { day.startOfDay(zone), day.addDays(-1).startOfDay(zone), day.addDays(-sinceMonday).startOfDay(zone),
        day.addDays(-sinceMonday - 7).startOfDay(zone) };
}

// The newest start is tested first, and the order matters: on a Monday, yesterday's Sunday lies
// before `week` and would otherwise count as last week.
HistoryBucket HistoryMarks::bucket(const QDateTime& date) const
{
    if (date >= today)
        return HistoryBucket::today;
    if (date >= yesterday)
        return HistoryBucket::yesterday;
    if (date >= week)
        return HistoryBucket::thisWeek;
    if (date >= lastWeek)
        return HistoryBucket::lastWeek;
    return HistoryBucket::earlier;
}

std::pair<QDateTime, QDateTime> HistoryMarks::interval(HistoryBucket bucket) const
{
    const auto ordered = [](const QDateTime& start, const QDateTime& end) {
        return std::pair { start, std::max(start, end) };
    };
    switch (bucket) {
    case HistoryBucket::today:
        return ordered(today, distantFuture);
    case HistoryBucket::yesterday:
        return ordered(yesterday, today);
    // Empty on Monday and Tuesday: on Monday the end precedes the start and is raised to it, on
    // Tuesday both are equal.
    case HistoryBucket::thisWeek:
        return ordered(week, yesterday);
    case HistoryBucket::lastWeek:
        // On a Monday this ends where yesterday begins, so Sunday is not counted in two groups; on
        // other days it ends at `week`.
        return ordered(lastWeek, std::min(yesterday, week));
    case HistoryBucket::earlier:
        break;
    }
    return ordered(distantPast, lastWeek);
}

std::optional<QString> HistorySpan::detail(const std::optional<Statistics>& statistics, const QString& locale) const
{
    if (!statistics)
        return std::nullopt;
    Usage inSpan;
    Usage after;
    for (const ActivityDay& day : statistics->days) {
        const QDateTime begins = day.id.startOfDay(zone);
        if (begins >= end)
            after += day.total();
        else if (begins >= start)
            inSpan += day.total();
    }
    // Taken from the total, so usage that has no day in the list still counts: 100 minutes in all
    // less 30 from `end` on leaves 70.
    if (id == HistoryBucket::earlier) {
        const Usage total = statistics->total();
        inSpan.seconds = total.seconds - after.seconds;
        inSpan.words = total.words - after.words;
    }
    // Rounding noise of the subtraction, and a total short of its days, read as nothing.
    const double seconds = inSpan.seconds < 0.5 ? 0 : inSpan.seconds;
    const qint64 words = std::max<qint64>(inSpan.words, 0);
    return Usage::time(seconds) + QStringLiteral(" · ") + platform::text::groupedNumber(words, locale)
        + (words == 1 ? QStringLiteral(" word") : QStringLiteral(" words"));
}

HistoryLabels HistorySpan::when(const QDateTime& date, const QDateTime& now, const QString& locale) const
{
    // Builds the formats anew on each call; a pass over many rows should share one DateFormats.
    return when(date, now, platform::text::DateFormats(locale));
}

HistoryLabels HistorySpan::when(
    const QDateTime& date, const QDateTime& now, const platform::text::DateFormats& formats) const
{
    HistoryLabels labels { formats.shortTime(date), std::nullopt };
    if (span == Span::day)
        return labels;
    if (id != HistoryBucket::earlier)
        labels.day = formats.date(date, QStringLiteral("EEE"));
    else if (date.toTimeZone(zone).date().year() == now.toTimeZone(zone).date().year())
        labels.day = formats.date(date, QStringLiteral("MMMd"));
    else
        labels.day = formats.date(date, QStringLiteral("yyMd"));
    return labels;
}

namespace HistoryGrouping {

HistorySpan span(const HistoryMarks& marks, HistoryBucket bucket, const QTimeZone& zone)
{
    const auto [start, end] = marks.interval(bucket);
    const bool oneDay = bucket == HistoryBucket::today || bucket == HistoryBucket::yesterday;
    return { bucket, historyTitle(bucket), oneDay ? HistorySpan::Span::day : HistorySpan::Span::range, start, end,
        zone };
}

} // namespace HistoryGrouping

} // namespace veltrin
