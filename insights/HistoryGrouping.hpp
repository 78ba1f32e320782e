#pragma once
// The age groups of the history page: today, yesterday, the rest of this
// week, last week and everything earlier, in the Gregorian calendar of the
// process's time zone. Weeks begin on Monday whatever the locale. Each day
// boundary is the zone's start of that day (QDate::startOfDay), so days of 23
// or 25 hours and days that begin at 01:00 fall where the clock says. Pure
// values and functions, any thread.

#include "insights/Statistics.hpp"
#include "platform/text/Formats.hpp"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <array>
#include <optional>

namespace veltrin {

enum class HistoryBucket { today = 0, yesterday = 1, thisWeek = 2, lastWeek = 3, earlier = 4 };

inline constexpr std::array<HistoryBucket, 5> historyBuckets { HistoryBucket::today, HistoryBucket::yesterday,
    HistoryBucket::thisWeek, HistoryBucket::lastWeek, HistoryBucket::earlier };

[[nodiscard]] QString historyTitle(HistoryBucket bucket);

// The four day starts one grouping compares against.
struct HistoryMarks {
    QDateTime today;
    QDateTime yesterday;
    QDateTime week; // the Monday of the current week
    QDateTime lastWeek; // the Monday before it

    [[nodiscard]] static HistoryMarks at(const QDateTime& now, const QTimeZone& zone);
    [[nodiscard]] HistoryBucket bucket(const QDateTime& date) const;
    // [start, end) of a bucket; an end that would come before its start is the start.
    [[nodiscard]] std::pair<QDateTime, QDateTime> interval(HistoryBucket bucket) const;
};

// What one take's row shows beside its text.
struct HistoryLabels {
    QString time;
    std::optional<QString> day; // none in a one-day group

    friend bool operator==(const HistoryLabels&, const HistoryLabels&) = default;
};

// The parts of a group that do not depend on its items.
struct HistorySpan {
    enum class Span { day, range };

    HistoryBucket id = HistoryBucket::today;
    QString title;
    Span span = Span::day;
    QDateTime start;
    QDateTime end;
    QTimeZone zone;

    // "12 min · 1,234 words" over the days of the group's interval (for
    // `earlier`, the total less every day from its end on, never below 0);
    // none without statistics.
    [[nodiscard]] std::optional<QString> detail(
        const std::optional<Statistics>& statistics, const QString& locale = {}) const;
    // The short time of `date` and, for a group of several days, its day:
    // "Mon" this or last week, "Mar 5" earlier this year, "3/5/24" before.
    [[nodiscard]] HistoryLabels when(const QDateTime& date, const QDateTime& now, const QString& locale = {}) const;
    // The same with the formats of one pass over many rows.
    [[nodiscard]] HistoryLabels when(
        const QDateTime& date, const QDateTime& now, const platform::text::DateFormats& formats) const;
};

template <class Item> struct HistoryGroup : HistorySpan {
    QList<Item> items; // in the order they were given
};

namespace HistoryGrouping {

[[nodiscard]] HistorySpan span(const HistoryMarks& marks, HistoryBucket bucket, const QTimeZone& zone);

// The non-empty groups of `items` in bucket order, each keeping its items'
// order; `date(item)` is an item's moment.
template <class Item, class Date>
[[nodiscard]] QList<HistoryGroup<Item>> groups(
    const QList<Item>& items, Date date, const QDateTime& now, const QTimeZone& zone = QTimeZone::systemTimeZone())
{
    const HistoryMarks marks = HistoryMarks::at(now, zone);
    std::array<QList<Item>, historyBuckets.size()> sorted;
    for (const Item& item : items)
        sorted[static_cast<std::size_t>(marks.bucket(date(item)))].append(item);
    QList<HistoryGroup<Item>> result;
    for (const HistoryBucket bucket : historyBuckets) {
        QList<Item>& bucketItems = sorted[static_cast<std::size_t>(bucket)];
        if (bucketItems.isEmpty())
            continue;
        HistoryGroup<Item> group { span(marks, bucket, zone), {} };
        group.items = std::move(bucketItems);
        result.append(std::move(group));
    }
    return result;
}

} // namespace HistoryGrouping

} // namespace veltrin
