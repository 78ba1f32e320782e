#include "insights/HistoryGrouping.hpp"
#include "insights/HistoryList.hpp"
#include "insights/tests/Zone.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"
#include "tests/support/EventLoop.hpp"

#include <QCoreApplication>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using Bucket = HistoryBucket;

QDateTime at(const char* local, const char* zone = "Europe/Berlin")
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
    date.setTimeZone(QTimeZone(zone));
    return date;
}

struct GroupingCase {
    const char* name;
    const char* zone;
    const char* now;
    std::vector<const char*> dates;
    // The groups in order, each with the indices of its dates.
    std::vector<std::pair<Bucket, std::vector<int>>> groups;
};

class Grouping : public ::testing::TestWithParam<GroupingCase> { };

TEST_P(Grouping, PutsEachDateInItsBucketKeepingInputOrder)
{
    const GroupingCase& c = GetParam();
    QList<int> items;
    for (int index = 0; index < int(c.dates.size()); ++index)
        items.append(index);
    const auto groups = HistoryGrouping::groups(
        items, [&](int index) { return at(c.dates.at(index), c.zone); }, at(c.now, c.zone), QTimeZone(c.zone));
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

TEST(GroupingMarks, AreLocalMidnightsAcrossChangesOfTheClock)
{
    const QTimeZone berlin("Europe/Berlin");
    const HistoryMarks spring = HistoryMarks::at(at("2024-04-01T10:00:00"), berlin);
    EXPECT_EQ(spring.today, at("2024-04-01T00:00:00"));
    EXPECT_EQ(spring.yesterday, at("2024-03-31T00:00:00"));
    EXPECT_EQ(spring.yesterday.secsTo(spring.today), 23 * 3600);
    EXPECT_EQ(spring.week, spring.today);
    EXPECT_EQ(spring.lastWeek, at("2024-03-25T00:00:00"));
    // On a Monday this week is empty: its interval has no length.
    const auto [start, end] = spring.interval(Bucket::thisWeek);
    EXPECT_EQ(start, end);
    EXPECT_EQ(spring.interval(Bucket::lastWeek).second, spring.yesterday);

    const HistoryMarks autumn = HistoryMarks::at(at("2024-10-28T10:00:00"), berlin);
    EXPECT_EQ(autumn.yesterday.secsTo(autumn.today), 25 * 3600);
    EXPECT_EQ(autumn.interval(Bucket::yesterday), std::pair(at("2024-10-27T00:00:00"), at("2024-10-28T00:00:00")));

    const QTimeZone santiago("America/Santiago");
    const HistoryMarks late = HistoryMarks::at(at("2024-09-08T12:00:00", "America/Santiago"), santiago);
    EXPECT_EQ(late.today.toTimeZone(santiago).time(), QTime(1, 0));
    EXPECT_EQ(late.week, at("2024-09-02T00:00:00", "America/Santiago"));
}

Statistics statisticsOf(const QDateTime& now, const std::vector<std::tuple<std::optional<QDate>, double, qint64>>& adds)
{
    Statistics statistics(now);
    for (const auto& [day, seconds, words] : adds)
        statistics.add(day, QStringLiteral("org.gnome.TextEditor"), Usage { seconds, words, 1, 0, 0 });
    return statistics;
}

TEST(GroupDetail, SumsTheDaysOfItsSpanInWordsAndTime)
{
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
    EXPECT_EQ(detail(Bucket::earlier, statistics), QStringLiteral("1h · 50 words"));
    const Statistics grand = statisticsOf(now, { { QDate(2024, 3, 6), 60, 1234 } });
    EXPECT_EQ(detail(Bucket::today, grand), QStringLiteral("1 min · 1,234 words"));
    EXPECT_EQ(detail(Bucket::today, std::nullopt), std::nullopt);
}

TEST(GroupDetail, EarlierNeverReadsBelowNothing)
{
    const testing::Zone zone("Europe/Berlin");
    const QDateTime now = at("2024-03-06T12:00:00");
    Statistics statistics = statisticsOf(now, { { QDate(2024, 3, 5), 600, 100 } });
    // The days after last week add up to more than the total.
    statistics.apps[QStringLiteral("org.gnome.TextEditor")] = Usage { 100, 10, 1, 0, 0 };
    const HistoryMarks marks = HistoryMarks::at(now, QTimeZone::systemTimeZone());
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
    const auto labels = [&](const char* date) {
        const QDateTime when = at(date);
        return HistoryGrouping::span(marks, marks.bucket(when), local).when(when, now, QStringLiteral("en_US"));
    };
    const auto time = labels("2024-03-10T09:41:00").time;
    EXPECT_TRUE(time == QStringLiteral("9:41 AM") || time == QStringLiteral("9:41\u202fAM")) << time.toStdString();
    EXPECT_EQ(labels("2024-03-10T09:41:00").day, std::nullopt);
    EXPECT_EQ(labels("2024-03-09T09:41:00").day, std::nullopt);
    EXPECT_EQ(labels("2024-03-04T09:41:00").day, QStringLiteral("Mon"));
    EXPECT_EQ(labels("2024-03-01T09:41:00").day, QStringLiteral("Fri"));
    EXPECT_EQ(labels("2024-02-05T09:41:00").day, QStringLiteral("Feb 5"));
    EXPECT_EQ(labels("2023-03-05T09:41:00").day, QStringLiteral("3/5/23"));
}

// A store of its own with takes kept through Dataset::keep.
class HistoryStore : public ::testing::Test {
protected:
    void SetUp() override { fresh(); }

    // An empty store in a new folder.
    void fresh()
    {
        dataset.reset();
        m_dir = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(m_dir->isValid());
        dataset = std::make_unique<Dataset>(m_dir->path());
    }

    QString keep(const QDateTime& recordedAt, const QString& text = QStringLiteral("hello"))
    {
        Take take;
        take.recordedAt = recordedAt;
        take.output = text;
        take.mode = QStringLiteral("Audio");
        take.appId = QStringLiteral("org.gnome.TextEditor");
        take.duration = 5;
        take.words = 1;
        std::optional<std::optional<QString>> result;
        auto task = [&]() -> QCoro::Task<> { result = co_await dataset->keep(std::move(take)); };
        auto running = task();
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result && *result);
        return result && *result ? **result : QString();
    }

    void execute(const char* sql) const
    {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(dataset->container()->file().toUtf8().constData(), &database), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(database);
        sqlite3_close(database);
    }

    // Takes one hour apart, the newest first in `ids`.
    QStringList keepMany(int count)
    {
        QStringList ids;
        for (int index = 0; index < count; ++index)
            ids.prepend(keep(at("2024-03-01T00:00:00").addSecs(3600 * index)));
        return ids;
    }

    static QStringList ids(const HistoryList& list)
    {
        QStringList result;
        for (const auto& sample : list.samples())
            result.append(sample->identifier());
        return result;
    }

    std::unique_ptr<Dataset> dataset;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

TEST_F(HistoryStore, PagingEndsAtAShortOrEmptyPage)
{
    struct Case {
        int takes;
        bool moreAfterRefresh;
        qsizetype loads; // page-end loads until paging ends
    };
    for (const Case c : { Case { 0, false, 0 }, Case { 25, true, 1 }, Case { 26, true, 1 } }) {
        fresh();
        const QStringList kept = keepMany(c.takes);
        HistoryList list(*dataset);
        EXPECT_FALSE(list.read());
        list.refresh();
        EXPECT_TRUE(list.read());
        EXPECT_EQ(list.more(), c.moreAfterRefresh) << c.takes;
        qsizetype loads = 0;
        while (list.more()) {
            list.loadMore();
            ++loads;
        }
        EXPECT_EQ(loads, c.loads) << c.takes;
        EXPECT_EQ(ids(list), kept) << c.takes;
    }
}

TEST_F(HistoryStore, LoadingTwiceFromTheSameEndReadsOnce)
{
    (void)keepMany(30);
    HistoryList list(*dataset);
    list.refresh();
    QSignalSpy changes(&list, &HistoryList::samplesChanged);
    list.loadMore();
    list.loadMore();
    EXPECT_EQ(list.samples().size(), 30);
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(HistoryStore, ScrolledThroughEveryTakeAppearsOnceNewestFirstInItsGroup)
{
    const testing::Zone berlin("Europe/Berlin");
    QSet<QString> kept;
    // Six weeks of takes, across Berlin's spring change, every fifth kept in New York.
    const QDateTime last = at("2024-04-10T20:00:00");
    for (int index = 0; index < 200; ++index) {
        std::optional<testing::Zone> away;
        if (index % 5 == 0)
            away.emplace("America/New_York");
        kept.insert(keep(last.addSecs(-5 * 3600 * index), QStringLiteral("take %1").arg(index)));
    }
    HistoryList list(*dataset);
    list.refresh();
    while (list.more())
        list.loadMore();
    ASSERT_EQ(list.samples().size(), 200);
    const QStringList shown = ids(list);
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), kept);
    for (qsizetype index = 1; index < list.samples().size(); ++index)
        EXPECT_GT(list.samples().at(index - 1)->recordedAt(), list.samples().at(index)->recordedAt());

    const QDateTime now = at("2024-04-11T09:00:00");
    const auto groups = HistoryGrouping::groups(
        list.samples(), [](const auto& sample) { return sample->recordedAt(); }, now);
    const HistoryMarks marks = HistoryMarks::at(now, QTimeZone::systemTimeZone());
    qsizetype seen = 0;
    for (const auto& group : groups)
        for (const auto& sample : group.items) {
            EXPECT_EQ(group.id, marks.bucket(sample->recordedAt()));
            EXPECT_EQ(sample, list.samples().at(seen++));
        }
    EXPECT_EQ(seen, 200);
}

TEST_F(HistoryStore, ATakeKeptLateOnSaturdayInNewYorkShowsOnSundayInBerlin)
{
    {
        const testing::Zone away("America/New_York");
        (void)keep(at("2024-03-09T23:30:00", "America/New_York"));
    }
    const testing::Zone berlin("Europe/Berlin");
    HistoryList list(*dataset);
    list.refresh();
    ASSERT_EQ(list.samples().size(), 1);
    const QDateTime now = at("2024-03-12T12:00:00");
    const auto groups = HistoryGrouping::groups(
        list.samples(), [](const auto& sample) { return sample->recordedAt(); }, now);
    ASSERT_EQ(groups.size(), 1);
    EXPECT_EQ(groups.first().id, Bucket::lastWeek);
    EXPECT_EQ(groups.first().when(list.samples().first()->recordedAt(), now, QStringLiteral("en_US")).day,
        QStringLiteral("Sun"));
}

TEST_F(HistoryStore, ARefreshPutsOnlyNewerTakesOnTop)
{
    const QStringList older = keepMany(3);
    HistoryList list(*dataset);
    list.refresh();
    const QString newest = keep(at("2024-03-02T00:00:00"));
    list.refresh();
    EXPECT_EQ(ids(list), QStringList { newest } + older);
}

TEST_F(HistoryStore, DeleteTakesTheRowOutAndRaisesTheRevision)
{
    const QStringList kept = keepMany(5);
    HistoryList list(*dataset);
    list.refresh();
    list.openTake(kept.at(2));
    // The newest: the refresh after it puts nothing back.
    EXPECT_TRUE(list.remove(kept.at(0)));
    list.refresh();
    EXPECT_EQ(ids(list), kept.mid(1));
    // Another: the open take stays open.
    EXPECT_TRUE(list.remove(kept.at(3)));
    EXPECT_EQ(list.opened(), kept.at(2));
    // The open one closes.
    EXPECT_TRUE(list.remove(kept.at(2)));
    EXPECT_EQ(list.opened(), std::nullopt);
    EXPECT_EQ(ids(list), (QStringList { kept.at(1), kept.at(4) }));
    EXPECT_EQ(list.revision(), 3);
    EXPECT_EQ(dataset->page(std::nullopt).size(), 2);
}

TEST_F(HistoryStore, ADeleteTheStoreRefusesKeepsTheRowAndTheOpenTake)
{
    const QStringList kept = keepMany(3);
    HistoryList list(*dataset);
    list.refresh();
    list.openTake(kept.at(1));
    execute("CREATE TRIGGER refuse BEFORE DELETE ON ZSAMPLE BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QSignalSpy revisions(&list, &HistoryList::revisionChanged);
    EXPECT_FALSE(list.remove(kept.at(1)));
    EXPECT_EQ(ids(list), kept);
    EXPECT_EQ(list.opened(), kept.at(1));
    EXPECT_EQ(list.revision(), 0);
    EXPECT_TRUE(revisions.isEmpty());
}

// Runs the posted calls of one turn of the event loop.
void turn(QObject* receiver)
{
    QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
}

TEST_F(HistoryStore, OpeningATakeBelowAnOpenOneCompensatesForTheCloseFirst)
{
    struct Case {
        const char* name;
        int open;
        int next;
        bool measured;
        double offset;
        std::optional<double> scrolled; // none: opened at once
    };
    const QStringList kept = keepMany(5);
    for (const Case c : { Case { "above", 0, 2, true, 500, 360 }, Case { "aboveNearTop", 0, 2, true, 100, 0 },
             Case { "below", 3, 1, true, 500, std::nullopt }, Case { "unmeasured", 0, 2, false, 500, std::nullopt } }) {
        HistoryList list(*dataset);
        list.refresh();
        QSignalSpy scrolls(&list, &HistoryList::scrollTo);
        if (c.measured)
            list.measured(kept.at(c.open), 60);
        list.openTake(kept.at(c.open));
        if (c.measured)
            list.measured(kept.at(c.open), 200);
        list.scrolledTo(c.offset);
        list.openTake(kept.at(c.next));
        if (!c.scrolled) {
            EXPECT_EQ(list.opened(), kept.at(c.next)) << c.name;
            EXPECT_TRUE(scrolls.isEmpty()) << c.name;
            continue;
        }
        EXPECT_EQ(list.opened(), std::nullopt) << c.name;
        ASSERT_EQ(scrolls.size(), 1) << c.name;
        EXPECT_EQ(scrolls.first().first().toDouble(), *c.scrolled) << c.name;
        turn(&list);
        EXPECT_EQ(list.opened(), kept.at(c.next)) << c.name;
        EXPECT_EQ(list.pending(), std::nullopt) << c.name;
    }
}

TEST_F(HistoryStore, OfTwoQuickOpensOnlyTheLastTakesEffect)
{
    const QStringList kept = keepMany(5);
    HistoryList list(*dataset);
    list.refresh();
    list.measured(kept.at(0), 60);
    list.openTake(kept.at(0));
    list.measured(kept.at(0), 200);
    list.openTake(kept.at(2));
    list.openTake(kept.at(4)); // nothing open now: at once
    EXPECT_EQ(list.opened(), kept.at(4));
    turn(&list);
    EXPECT_EQ(list.opened(), kept.at(4));
}

TEST_F(HistoryStore, EscapeClearsTheHoverFirstThenClosesTheTake)
{
    const QStringList kept = keepMany(2);
    HistoryList list(*dataset);
    list.refresh();
    EXPECT_EQ(list.escape(false), HistoryList::Escaped::nothing);
    EXPECT_EQ(list.escape(true), HistoryList::Escaped::hover);
    list.openTake(kept.at(1));
    EXPECT_EQ(list.escape(true), HistoryList::Escaped::hover);
    EXPECT_EQ(list.opened(), kept.at(1));
    EXPECT_EQ(list.escape(false), HistoryList::Escaped::take);
    EXPECT_EQ(list.opened(), std::nullopt);
}

} // namespace
} // namespace veltrin
