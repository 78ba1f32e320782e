/*
 * Covers how takes are grouped into today, yesterday, this week, last week and earlier, and what
 * each group's heading and rows say. Marks are the local midnights derived from the current time;
 * a bucket is the interval between two of them, and a span uses it to add up statistics or label a
 * take. Weeks start on Monday, and yesterday takes precedence over the week it lies in. Many dates
 * sit on clock changes or one second before midnight, where arithmetic in fixed 24 hour days would
 * go wrong.
 */
#include "insights/HistoryGrouping.hpp"
#include "tests/support/Zone.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using Bucket = HistoryBucket;

// setTimeZone() keeps the clock reading and changes the zone it is read in, whereas toTimeZone()
// would keep the instant and move the reading.
QDateTime at(const char* local, const char* zone = "Europe/Berlin")
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
    date.setTimeZone(QTimeZone(zone));
    return date;
}

// One row of the table: the name becomes the test's suffix, and the zone applies to the current
// time as well as to the dates.
struct GroupingCase {
    const char* name;
    const char* zone;
    const char* now;
    std::vector<const char*> dates;
    // The groups in order, each with the indices of its dates.
    std::vector<std::pair<Bucket, std::vector<int>>> groups;
};

// Dates in the future count as today. On Sunday 10 March, the 9th is yesterday, the 8th and the
// 4th are this week, the 3rd is last week, and 25 February, a second before that week's Monday, is
// earlier. On a Monday yesterday is the Sunday of the week before, so this week has no dates and
// Saturday goes straight to last week.
class Grouping : public ::testing::TestWithParam<GroupingCase> { };

TEST_P(Grouping, PutsEachDateInItsBucketKeepingInputOrder)
{
    const GroupingCase& c = GetParam();
    // The items are just positions in the list of dates, so the members of a group show directly
    // which inputs it got and in what order.
    QList<int> items;
    for (int index = 0; index < int(c.dates.size()); ++index)
        items.append(index);
    const auto groups = HistoryGrouping::groups(
        items, [&](int index) { return at(c.dates.at(index), c.zone); }, at(c.now, c.zone), QTimeZone(c.zone));
    // A fatal check, because the loop below looks up the expected group at each index. Buckets
    // without dates produce no group, and no input gives no groups at all.
    ASSERT_EQ(groups.size(), qsizetype(c.groups.size()));
    for (qsizetype index = 0; index < groups.size(); ++index) {
        const auto& [bucket, members] = c.groups.at(index);
        EXPECT_EQ(groups.at(index).id, bucket) << index;
        EXPECT_EQ(std::vector<int>(groups.at(index).items.begin(), groups.at(index).items.end()), members) << index;
        EXPECT_EQ(groups.at(index).title, historyTitle(bucket));
    }
}

// 4 March 2024 is a Monday.
INSTANTIATE_TEST_SUITE_P(Cases, Grouping,
    ::testing::Values(GroupingCase { "midnight", "Europe/Berlin", "2024-03-06T12:00:00",
                          { "2024-03-06T00:00:00", "2024-03-05T23:59:59" },
                          { { Bucket::today, { 0 } }, { Bucket::yesterday, { 1 } } } },
        GroupingCase {
            "future", "Europe/Berlin", "2024-03-06T12:00:00", { "2024-03-09T08:00:00" }, { { Bucket::today, { 0 } } } },
        GroupingCase { "monday", "Europe/Berlin", "2024-03-04T10:00:00",
            { "2024-03-03T20:00:00", "2024-03-02T20:00:00" },
            { { Bucket::yesterday, { 0 } }, { Bucket::lastWeek, { 1 } } } },
        GroupingCase { "sunday", "Europe/Berlin", "2024-03-10T10:00:00",
            { "2024-03-09T09:00:00", "2024-03-08T09:00:00", "2024-03-04T00:00:00", "2024-03-03T23:59:59",
                "2024-02-25T23:59:59" },
            { { Bucket::yesterday, { 0 } }, { Bucket::thisWeek, { 1, 2 } }, { Bucket::lastWeek, { 3 } },
                { Bucket::earlier, { 4 } } } },
        GroupingCase { "allEarlier", "Europe/Berlin", "2024-03-06T12:00:00",
            { "2024-02-01T08:00:00", "2023-12-24T08:00:00", "2024-02-20T08:00:00" },
            { { Bucket::earlier, { 0, 1, 2 } } } },
        GroupingCase { "empty", "Europe/Berlin", "2024-03-06T12:00:00", {}, {} },
        GroupingCase { "orderKept", "Europe/Berlin", "2024-03-06T12:00:00",
            { "2024-03-01T08:00:00", "2024-03-06T08:00:00", "2024-03-06T10:00:00", "2024-03-05T08:00:00",
                "2024-03-06T09:00:00" },
            { { Bucket::today, { 1, 2, 4 } }, { Bucket::yesterday, { 3 } }, { Bucket::lastWeek, { 0 } } } },
        // Monday after the 23-hour Sunday.
        GroupingCase { "springMonday", "Europe/Berlin", "2024-04-01T10:00:00",
            { "2024-03-31T00:00:00", "2024-03-30T23:59:59", "2024-03-25T00:00:00", "2024-03-24T23:59:59" },
            { { Bucket::yesterday, { 0 } }, { Bucket::lastWeek, { 1, 2 } }, { Bucket::earlier, { 3 } } } },
        // Monday after the 25-hour Sunday.
        GroupingCase { "autumnMonday", "Europe/Berlin", "2024-10-28T00:30:00",
            { "2024-10-28T00:00:00", "2024-10-27T00:00:00", "2024-10-26T23:59:59" },
            { { Bucket::today, { 0 } }, { Bucket::yesterday, { 1 } }, { Bucket::lastWeek, { 2 } } } },
        // The day whose clock starts at 01:00.
        GroupingCase { "dayFromOne", "America/Santiago", "2024-09-08T12:00:00",
            { "2024-09-08T01:00:00", "2024-09-07T23:59:59" },
            { { Bucket::today, { 0 } }, { Bucket::yesterday, { 1 } } } }),
    [](const auto& info) { return std::string(info.param.name); });

// Each mark is the start of a calendar day, so the distance between two of them may be 23, 24 or
// 25 hours.
TEST(GroupingMarks, AreLocalMidnightsAcrossChangesOfTheClock)
{
    const QTimeZone berlin("Europe/Berlin");
    const HistoryMarks spring = HistoryMarks::at(at("2024-04-01T10:00:00"), berlin);
    EXPECT_EQ(spring.today, at("2024-04-01T00:00:00"));
    EXPECT_EQ(spring.yesterday, at("2024-03-31T00:00:00"));
    // On 31 March the clock skips an hour. Going back 24 hours from Monday's midnight would give
    // 23:00 on Saturday.
    EXPECT_EQ(spring.yesterday.secsTo(spring.today), 23 * 3600);
    // On a Monday the week starts today, which puts its mark after yesterday's.
    EXPECT_EQ(spring.week, spring.today);
    EXPECT_EQ(spring.lastWeek, at("2024-03-25T00:00:00"));
    // On a Monday this week is empty: its interval has no length.
    const auto [start, end] = spring.interval(Bucket::thisWeek);
    EXPECT_EQ(start, end);
    // Last week stops where yesterday begins, not at this week's start, so that Sunday is not
    // counted in both.
    EXPECT_EQ(spring.interval(Bucket::lastWeek).second, spring.yesterday);

    const HistoryMarks autumn = HistoryMarks::at(at("2024-10-28T10:00:00"), berlin);
    // Here 24 hours back would land at 01:00 on Sunday and miss its first hour.
    EXPECT_EQ(autumn.yesterday.secsTo(autumn.today), 25 * 3600);
    EXPECT_EQ(autumn.interval(Bucket::yesterday), std::pair(at("2024-10-27T00:00:00"), at("2024-10-28T00:00:00")));

    const QTimeZone santiago("America/Santiago");
    const HistoryMarks late = HistoryMarks::at(at("2024-09-08T12:00:00", "America/Santiago"), santiago);
    // In Santiago midnight does not exist on this date, and the day starts at 01:00. It is a
    // Sunday, so its week goes back to Monday the 2nd.
    EXPECT_EQ(late.today.toTimeZone(santiago).time(), QTime(1, 0));
    EXPECT_EQ(late.week, at("2024-09-02T00:00:00", "America/Santiago"));
}

// An entry without a day counts towards the totals but belongs to no date.
Statistics statisticsOf(const QDateTime& now, const std::vector<std::tuple<std::optional<QDate>, double, qint64>>& adds)
{
    Statistics statistics(now);
    for (const auto& [day, seconds, words] : adds)
        statistics.add(day, QStringLiteral("org.gnome.TextEditor"), Usage { seconds, words, 1, 0, 0 });
    return statistics;
}

// Wednesday 6 March: this week comes down to Monday the 4th, since today and yesterday have groups
// of their own, and last week starts on 26 February.
TEST(GroupDetail, SumsTheDaysOfItsSpanInWordsAndTime)
{
    // Sets the system zone, which the marks and spans below use, to the one at() builds its dates
    // in.
    const testing::Zone zone("Europe/Berlin");
    const QDateTime now = at("2024-03-06T12:00:00");
    const HistoryMarks marks = HistoryMarks::at(now, QTimeZone::systemTimeZone());
    const auto detail = [&](Bucket bucket, const std::optional<Statistics>& statistics) {
        return HistoryGrouping::span(marks, bucket, QTimeZone::systemTimeZone())
            .detail(statistics, QStringLiteral("en_US"));
    };
    const Statistics statistics = statisticsOf(now,
        { { QDate(2024, 3, 6), 60, 1 }, { QDate(2024, 3, 5), 600, 1000 }, { QDate(2024, 3, 4), 120, 234 },
            { QDate(2024, 2, 27), 60, 7 }, { std::nullopt, 3600, 50 } });
    EXPECT_EQ(detail(Bucket::today, statistics), QStringLiteral("1 min · 1 word"));
    EXPECT_EQ(detail(Bucket::yesterday, statistics), QStringLiteral("10 min · 1,000 words"));
    EXPECT_EQ(detail(Bucket::thisWeek, statistics), QStringLiteral("2 min · 234 words"));
    EXPECT_EQ(detail(Bucket::lastWeek, statistics), QStringLiteral("1 min · 7 words"));
    // Earlier is what remains of the total after the later days: 4440 - 840 = 3600 seconds and
    // 1292 - 1242 = 50 words. That is how the entry without a day ends up here.
    EXPECT_EQ(detail(Bucket::earlier, statistics), QStringLiteral("1h · 50 words"));
    const Statistics grand = statisticsOf(now, { { QDate(2024, 3, 6), 60, 1234 } });
    EXPECT_EQ(detail(Bucket::today, grand), QStringLiteral("1 min · 1,234 words"));
    // Without statistics there is no text, which is different from a text of zeros.
    EXPECT_EQ(detail(Bucket::today, std::nullopt), std::nullopt);
}

TEST(GroupDetail, EarlierNeverReadsBelowNothing)
{
    const testing::Zone zone("Europe/Berlin");
    const QDateTime now = at("2024-03-06T12:00:00");
    // A single day outside the earlier group, whose 600 seconds and 100 words are subtracted from
    // the total.
    Statistics statistics = statisticsOf(now, { { QDate(2024, 3, 5), 600, 100 } });
    // The days after last week add up to more than the total.
    statistics.apps[QStringLiteral("org.gnome.TextEditor")] = Usage { 100, 10, 1, 0, 0 };
    const HistoryMarks marks = HistoryMarks::at(now, QTimeZone::systemTimeZone());
    // The rest would be 100 - 600 seconds and 10 - 100 words; both stop at zero.
    EXPECT_EQ(HistoryGrouping::span(marks, Bucket::earlier, QTimeZone::systemTimeZone())
                  .detail(statistics, QStringLiteral("en_US")),
        QStringLiteral("0 min · 0 words"));
}

TEST(TakeLabels, ShowTheTimeAndTheDayWhereTheGroupSpansSeveral)
{
    const testing::Zone zone("Europe/Berlin");
    const QDateTime now = at("2024-03-10T12:00:00");
    const QTimeZone local = QTimeZone::systemTimeZone();
    const HistoryMarks marks = HistoryMarks::at(now, local);
    // The take's own bucket chooses the span, as in the list, so the label depends on the group
    // and on the distance from now.
    const auto labels = [&](const char* date) {
        const QDateTime when = at(date);
        return HistoryGrouping::span(marks, marks.bucket(when), local).when(when, now, QStringLiteral("en_US"));
    };
    const auto time = labels("2024-03-10T09:41:00").time;
    // Locale data may put an ordinary or a narrow no-break space before AM, so both are accepted.
    EXPECT_TRUE(time == QStringLiteral("9:41 AM") || time == QStringLiteral("9:41\u202fAM")) << time.toStdString();
    EXPECT_EQ(labels("2024-03-10T09:41:00").day, std::nullopt);
    // Today and yesterday are one day each, and their heading already says which.
    EXPECT_EQ(labels("2024-03-09T09:41:00").day, std::nullopt);
    // Within this and last week the weekday is enough. Earlier takes need the date, and those of
    // another year the year too.
    EXPECT_EQ(labels("2024-03-04T09:41:00").day, QStringLiteral("Mon"));
    EXPECT_EQ(labels("2024-03-01T09:41:00").day, QStringLiteral("Fri"));
    EXPECT_EQ(labels("2024-02-05T09:41:00").day, QStringLiteral("Feb 5"));
    EXPECT_EQ(labels("2023-03-05T09:41:00").day, QStringLiteral("3/5/23"));
}

} // namespace
} // namespace veltrin
