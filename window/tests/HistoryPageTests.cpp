/*
 * Checks how the history page loads, groups, opens and deletes takes that are written to an SQLite
 * store. A test keeps its takes first and then calls open(), which makes the window, waits for its
 * first read and attaches the page; a take kept later shows after refresh(). ids() reads the
 * window's samples and rowIds() the page's rows, so comparing them shows that the two agree. Day
 * groups depend on a fake wall clock and on the time zone, which tests move. What the page posts
 * for later runs only when the event loop turns or turn() is called.
 */
#include "insights/Announcer.hpp"
#include "insights/MenuTracking.hpp"
#include "store/Sample.hpp"
#include "tests/support/FakeWallClock.hpp"
#include "tests/support/Zone.hpp"
#include "window/HistoryPage.hpp"
#include "window/HistoryServices.hpp"
#include "window/WindowSettings.hpp"
#include "window/tests/WindowFixture.hpp"

#include <QCoreApplication>
#include <QSet>
#include <QSignalSpy>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// Reads the text as a clock time in the given zone. setTimeZone() keeps the clock reading and
// changes the instant, so 23:30 with New York stays 23:30 there and is not converted.
QDateTime at(const char* local, const char* zone = "Europe/Berlin")
{
    QDateTime date = QDateTime::fromString(QString::fromLatin1(local), Qt::ISODate);
    date.setTimeZone(QTimeZone(zone));
    return date;
}

// Runs the posted calls of one turn of the event loop.
void turn(QObject* receiver)
{
    // Limited to the calls queued for this receiver, so timers and the events of other objects
    // stay where they are.
    QCoreApplication::sendPostedEvents(receiver, QEvent::MetaCall);
}

// A history page over a main window over a real store in a temporary home.
class HistoryPageTest : public ::testing::Test {
protected:
    // Returns the identifier of the stored take, or an empty string if it was not stored. Duration
    // and word count are fixed whatever the text is.
    QString keep(const QDateTime& recordedAt, const QString& text = QStringLiteral("hello"),
        const QString& formatted = QString())
    {
        Take take;
        take.recordedAt = recordedAt;
        take.output = text;
        take.formatted = formatted;
        take.mode = QStringLiteral("Audio");
        take.appId = QStringLiteral("org.gnome.TextEditor");
        take.duration = 5;
        take.words = 1;
        // The outer optional says that the coroutine has finished, the inner one whether the store
        // gave an identifier.
        std::optional<std::optional<QString>> result;
        // The coroutine works on the lambda's captures, so the lambda needs a name and has to live
        // until the wait below is over.
        auto task = [&]() -> QCoro::Task<> { result = co_await fixture.dataset.keep(std::move(take)); };
        auto running = task();
        EXPECT_TRUE(testing::waitUntil([&] { return result.has_value(); }));
        EXPECT_TRUE(result && *result);
        // A failed EXPECT does not leave the method, so the result is tested again before it is
        // read.
        return result && *result ? **result : QString();
    }
    // Takes one hour apart, the newest first in `ids`.
    QStringList keepMany(int count)
    {
        QStringList ids;
        // Each take is an hour later than the one before and goes to the front: a count of 3 gives
        // 02:00, 01:00, 00:00.
        for (int index = 0; index < count; ++index)
            ids.prepend(keep(at("2024-03-01T00:00:00").addSecs(3600 * index)));
        return ids;
    }
    // Works on the store's file over a connection of its own, so the window and the page do not
    // hear of the change. ASSERT_EQ needs a method that returns nothing.
    void execute(const char* sql) const
    {
        sqlite3* database = nullptr;
        ASSERT_EQ(sqlite3_open(fixture.dataset.container()->file().toUtf8().constData(), &database), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(database);
        sqlite3_close(database);
    }

    // The window, filled by its first refresh, and the page over it.
    void open()
    {
        window = fixture.make();
        // The page is attached only after the first read, so tests can look at its rows straight
        // after open().
        ASSERT_TRUE(testing::waitUntil([&] { return window->isRead(); }));
        page = std::make_unique<HistoryPage>();
        page->attach(*window, services);
    }
    // Runs the window's refresh and waits until it has read the takes.
    void refresh()
    {
        // Counted before the revision is raised. Taken afterwards, it could already include the
        // read and the wait would not end.
        const int calls = fixture.statistics.calls;
        window->raiseRevision();
        ASSERT_TRUE(testing::waitUntil([&] { return fixture.statistics.calls > calls; }));
    }
    [[nodiscard]] QStringList ids() const
    {
        QStringList result;
        for (const auto& sample : window->samples())
            result.append(sample->identifier());
        return result;
    }
    [[nodiscard]] QStringList rowIds() const
    {
        QStringList result;
        for (const HistoryRows::Row& row : page->rows()->rows())
            result.append(row.id);
        return result;
    }

    testing::WindowFixture fixture;
    // A Thursday morning, which decides the groups the takes fall into.
    testing::FakeWallClock clock { at("2024-04-11T09:00:00").toMSecsSinceEpoch() };
    MenuTracking menus;
    QuietAnnouncer announcer;
    // Collects what a row copies, in place of a real clipboard.
    QStringList pasted;
    // Built from the members above, so it has to follow them. The days come from the fake wall
    // clock, while `.clock` is the shared continuous one.
    HistoryServices services { { .menus = menus,
        .announcer = announcer,
        .pasteboard = [this](const QString& text) { pasted.append(text); },
        .clock = platform::ContinuousClock::shared(),
        .wallClock = clock,
        .appearance = fixture.appearance,
        .name = [] { return std::optional(QStringLiteral("Ada")); },
        .locale = QStringLiteral("en_US") } };
    // Declared before the page, so that the page is destroyed first. Tests that rebuild both reset
    // them in the same order.
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<HistoryPage> page;
};

TEST_F(HistoryPageTest, PagingEndsAtAShortOrEmptyPage)
{
    struct Case {
        int takes;
        bool moreAfterRefresh;
        qsizetype loads; // page-end loads until paging ends
    };
    // A page holds 25 takes. With 25 the first page is full, so more() stays true until a load
    // comes back empty; with 26 the second page has one take and is short. Either way one load
    // ends it.
    for (const Case c : { Case { 0, false, 0 }, Case { 25, true, 1 }, Case { 26, true, 1 } }) {
        page.reset();
        window.reset();
        // Empties the table between two windows, so the next one reads only the takes of its own
        // case.
        execute("DELETE FROM ZSAMPLE");
        const QStringList kept = keepMany(c.takes);
        open();
        EXPECT_TRUE(page->isRead());
        EXPECT_EQ(page->more(), c.moreAfterRefresh) << c.takes;
        EXPECT_EQ(page->isEmpty(), c.takes == 0);
        qsizetype loads = 0;
        while (page->more()) {
            // An end at 0 lies inside a view 400 high, so each call asks for the next page.
            page->reached(0, 400);
            ++loads;
        }
        EXPECT_EQ(loads, c.loads) << c.takes;
        EXPECT_EQ(ids(), kept) << c.takes;
        EXPECT_EQ(rowIds(), kept) << c.takes;
    }
}

TEST_F(HistoryPageTest, TheEndLoadsOnlyInViewAndOnceFromTheSameLastTake)
{
    (void)keepMany(30);
    open();
    // Set up after open(), so the first fill is not counted.
    QSignalSpy changes(window.get(), &MainWindow::samplesChanged);
    // One point below the view is still out of view and loads nothing.
    page->reached(401, 400);
    EXPECT_EQ(window->samples().size(), 25);
    page->reached(399, 400);
    // The page just loaded had 5 takes and was short, which ended the paging, so asking again
    // changes nothing.
    page->loadMore();
    EXPECT_EQ(window->samples().size(), 30);
    EXPECT_EQ(changes.size(), 1);
}

TEST_F(HistoryPageTest, ScrolledThroughEveryTakeAppearsOnceNewestFirstInItsGroup)
{
    const testing::Zone berlin("Europe/Berlin");
    QSet<QString> kept;
    // Six weeks of takes, across Berlin's spring change, every fifth kept in New York.
    const QDateTime last = at("2024-04-10T20:00:00");
    // 200 takes five hours apart reach back 995 hours, a little over 41 days.
    for (int index = 0; index < 200; ++index) {
        // Lives for one pass of the loop, so New York applies only while this one take is kept.
        std::optional<testing::Zone> away;
        if (index % 5 == 0)
            away.emplace("America/New_York");
        kept.insert(keep(last.addSecs(-5 * 3600 * index), QStringLiteral("take %1").arg(index)));
    }
    open();
    // 200 takes fill eight pages exactly: seven loads follow the first read, and an eighth, empty
    // one ends the paging.
    while (page->more())
        page->loadMore();
    ASSERT_EQ(window->samples().size(), 200);
    const QStringList shown = ids();
    // Together with the count of 200 this rules out both a missing take and one shown twice.
    EXPECT_EQ(QSet<QString>(shown.begin(), shown.end()), kept);
    EXPECT_EQ(rowIds(), shown);
    // Strictly greater, so two equal times would fail as well.
    for (qsizetype index = 1; index < window->samples().size(); ++index)
        EXPECT_GT(window->samples().at(index - 1)->recordedAt(), window->samples().at(index)->recordedAt());

    // Each row in its group, the groups in order, rails only within a group.
    const HistoryMarks marks = HistoryMarks::at(at("2024-04-11T09:00:00"), QTimeZone::systemTimeZone());
    // There is no group for today, as the newest take is from the evening before the clock's
    // morning.
    const QStringList order { QStringLiteral("yesterday"), QStringLiteral("thisWeek"), QStringLiteral("lastWeek"),
        QStringLiteral("earlier") };
    const QList<HistoryRows::Row>& rows = page->rows()->rows();
    for (qsizetype index = 0; index < rows.size(); ++index) {
        const HistoryRows::Row& row = rows.at(index);
        const QString section = row.section;
        // A group starts where the section differs from the row above, and ends where it differs
        // from the row below.
        const bool first = index == 0 || rows.at(index - 1).section != section;
        const bool last = index == rows.size() - 1 || rows.at(index + 1).section != section;
        EXPECT_EQ(row.take.railAbove, !first) << index;
        EXPECT_EQ(row.take.railBelow, !last) << index;
        if (index > 0) {
            EXPECT_LE(order.indexOf(rows.at(index - 1).section), order.indexOf(section));
        }
        // Worked out from the take's own time, apart from the section the row claims.
        const auto bucket = marks.bucket(window->samples().at(index)->recordedAt());
        // The list starts at yesterday, so its index is one less than the bucket's number:
        // yesterday is at 0 and has to be bucket 1.
        EXPECT_EQ(order.indexOf(section) + 1, int(bucket)) << index;
    }
    // The keys come back in alphabetical order, not in the order shown.
    EXPECT_EQ(page->groups().keys(),
        (QStringList { QStringLiteral("earlier"), QStringLiteral("lastWeek"), QStringLiteral("thisWeek"),
            QStringLiteral("yesterday") }));
    EXPECT_EQ(page->groups().value(QStringLiteral("lastWeek")).toMap().value(QStringLiteral("title")),
        QStringLiteral("Last week"));
}

TEST_F(HistoryPageTest, ATakeKeptLateOnSaturdayInNewYorkShowsOnSundayInBerlin)
{
    {
        // Ends with its block, before Berlin is set for the page.
        const testing::Zone away("America/New_York");
        (void)keep(at("2024-03-09T23:30:00", "America/New_York"));
    }
    const testing::Zone berlin("Europe/Berlin");
    // advance() takes a difference, here a negative one that moves the clock back to a Tuesday
    // noon.
    clock.advance(at("2024-03-12T12:00:00").toMSecsSinceEpoch() - clock.millisecondsSince1970());
    open();
    ASSERT_EQ(page->rows()->rows().size(), 1);
    const HistoryRows::Row& row = page->rows()->rows().first();
    // The Sunday before that Tuesday belongs to the week before, since weeks are counted from
    // Monday here.
    EXPECT_EQ(row.section, QStringLiteral("lastWeek"));
    EXPECT_EQ(row.take.day, QStringLiteral("Sun"));
    // Berlin is six hours ahead on that night, so 23:30 becomes 5:30. Depending on the locale
    // data, a plain or a narrow no-break space stands before AM.
    EXPECT_TRUE(row.take.time == QStringLiteral("5:30 AM") || row.take.time == QStringLiteral("5:30\u202fAM"))
        << row.take.time.toStdString();
    // The only row of a group has no neighbour to be joined to.
    EXPECT_FALSE(row.take.railAbove || row.take.railBelow);
}

TEST_F(HistoryPageTest, GroupsAndLabelsFollowTheDayAtEachRevision)
{
    const testing::Zone berlin("Europe/Berlin");
    (void)keep(at("2024-04-11T08:00:00")); // a Thursday
    open();
    // Fetches the row anew at each call, because a raised revision changes what it shows.
    const auto shown = [&] { return page->rows()->rows().first(); };
    EXPECT_EQ(shown().section, QStringLiteral("today"));
    EXPECT_EQ(shown().take.day, std::nullopt);
    // Only the clock moves; the take stays the same. The new group shows once the revision is
    // raised.
    clock.advance(24 * 3600 * 1000);
    window->raiseRevision();
    EXPECT_EQ(shown().section, QStringLiteral("yesterday"));
    // Friday becomes Sunday, the last day of the week that holds the take's Thursday.
    clock.advance(2 * 24 * 3600 * 1000);
    window->raiseRevision();
    EXPECT_EQ(shown().section, QStringLiteral("thisWeek"));
    EXPECT_EQ(shown().take.day, QStringLiteral("Thu"));
}

TEST_F(HistoryPageTest, ANewTakeComesOnTopAsARowInsertedThere)
{
    const QStringList older = keepMany(3);
    open();
    QSignalSpy inserted(page->rows(), &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(page->rows(), &QAbstractItemModel::modelReset);
    // Midnight of the next day is later than the three older takes, which end at 02:00.
    const QString newest = keep(at("2024-03-02T00:00:00"));
    refresh();
    EXPECT_EQ(ids(), QStringList { newest } + older);
    EXPECT_EQ(rowIds(), ids());
    ASSERT_EQ(inserted.size(), 1);
    // The signal carries the parent, the first and the last row. Both being 0 means one row, at
    // the top.
    EXPECT_EQ(inserted.first().at(1).toInt(), 0);
    EXPECT_EQ(inserted.first().at(2).toInt(), 0);
    // A reset would make the view build all its rows again instead of adding one.
    EXPECT_TRUE(reset.isEmpty());
}

// A row shows what was pasted: a take kept without a formatted text went
// out without its fillers, and shows so; the store keeps what was heard.
TEST_F(HistoryPageTest, ARowShowsTheTakeAsItWasPasted)
{
    struct Case {
        const char* output;
        const char* formatted;
        const char* shown;
    };
    // A formatted text is shown as it is. Without one the filler goes and the sentence gets its
    // capital back, while a text without a filler stays untouched, small first letter included.
    const Case cases[] = {
        { "Um hello world.", "", "Hello world." },
        { "hello world", "", "hello world" },
        { "Um hello world.", "Hi, world!", "Hi, world!" },
    };
    for (const Case& c : cases)
        ASSERT_FALSE(
            keep(at("2024-03-01T00:00:00"), QString::fromUtf8(c.output), QString::fromUtf8(c.formatted)).isEmpty());
    open();
    const auto rows = page->rows()->rows();
    ASSERT_EQ(rows.size(), 3);
    QStringList shown;
    for (const HistoryRows::Row& row : rows)
        shown.append(row.take.text);
    QStringList expected;
    QStringList heard;
    for (const Case& c : cases) {
        expected.append(QString::fromUtf8(c.shown));
        heard.append(QString::fromUtf8(c.output));
    }
    // All three takes have the same time, so their order is not settled; both sides are sorted
    // before they are compared.
    std::sort(shown.begin(), shown.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(shown, expected);
    QStringList stored;
    for (const auto& sample : window->samples())
        stored.append(sample->output());
    std::sort(stored.begin(), stored.end());
    std::sort(heard.begin(), heard.end());
    EXPECT_EQ(stored, heard) << "the store keeps what was heard";
}

TEST_F(HistoryPageTest, DeleteTakesTheRowOutAndRaisesTheRevision)
{
    const QStringList kept = keepMany(5);
    open();
    page->openTake(kept.at(2));
    // The newest: the refresh after it puts nothing back.
    EXPECT_TRUE(page->remove(kept.at(0)));
    // Reads the store again, so a take that was only hidden would come back here.
    refresh();
    EXPECT_EQ(ids(), kept.mid(1));
    // Another: the open take stays open.
    EXPECT_TRUE(page->remove(kept.at(3)));
    EXPECT_EQ(page->opened(), kept.at(2));
    // The open one closes.
    EXPECT_TRUE(page->remove(kept.at(2)));
    EXPECT_EQ(page->opened(), std::nullopt);
    EXPECT_EQ(ids(), (QStringList { kept.at(1), kept.at(4) }));
    EXPECT_EQ(rowIds(), ids());
    // Three deletes raise it once each and refresh() once more.
    EXPECT_EQ(window->historyRevision(), 4);
    // Asks the store itself, not the window's copy.
    EXPECT_EQ(fixture.dataset.page(std::nullopt).size(), 2);
}

TEST_F(HistoryPageTest, ADeleteTheStoreRefusesKeepsTheRowAndTheOpenTake)
{
    const QStringList kept = keepMany(3);
    open();
    // Gives the row a height that has to survive the failed delete.
    page->measured(kept.at(1), 40);
    page->openTake(kept.at(1));
    // The trigger aborts each delete from the table, so the store reports a failure. It is set up
    // after open() and leaves reading alone.
    execute("CREATE TRIGGER refuse BEFORE DELETE ON ZSAMPLE BEGIN SELECT RAISE(ABORT, 'refused'); END");
    QSignalSpy revisions(window.get(), &MainWindow::historyRevisionChanged);
    EXPECT_FALSE(page->remove(kept.at(1)));
    EXPECT_EQ(ids(), kept);
    EXPECT_EQ(page->opened(), kept.at(1));
    EXPECT_EQ(window->placed().heights.value(kept.at(1)), 40);
    EXPECT_TRUE(revisions.isEmpty());
}

TEST_F(HistoryPageTest, ARowAsksToOpenAndToDeleteItsTake)
{
    const QStringList kept = keepMany(2);
    open();
    TimelineRowModel* row = page->rows()->row(kept.at(1));
    ASSERT_TRUE(row);
    row->toggle();
    // The row only asks; the page holds which take is open, and the row's own state has to follow
    // it.
    EXPECT_EQ(page->opened(), kept.at(1));
    EXPECT_TRUE(row->isExpanded());
    row->toggle();
    EXPECT_EQ(page->opened(), std::nullopt);
    row->copy();
    EXPECT_EQ(pasted, QStringList { QStringLiteral("hello") });
    row->remove();
    // Waited for, because the row's delete does not have to be done when the call returns, unlike
    // remove() on the page.
    ASSERT_TRUE(testing::waitUntil([&] { return ids().size() == 1; }));
    EXPECT_EQ(ids(), QStringList { kept.at(0) });
}

TEST_F(HistoryPageTest, OpeningATakeBelowAnOpenOneCompensatesForTheCloseFirst)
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
    open();
    // Closing an open row shrinks it from 200 to 60, which pulls everything below it up by 140.
    // Opening a take further down therefore scrolls from 500 to 360 first, and from 100 to 0,
    // since 100 - 140 would be negative. If the next take lies above the open one, nothing over it
    // moves, and without measured heights there is nothing to compensate; both open at once.
    for (const Case c : { Case { "above", 0, 2, true, 500, 360 }, Case { "aboveNearTop", 0, 2, true, 100, 0 },
             Case { "below", 3, 1, true, 500, std::nullopt }, Case { "unmeasured", 0, 2, false, 500, std::nullopt } }) {
        page->openTake(std::nullopt);
        // Drops the heights and the offset of the case before, which would otherwise give the
        // unmeasured case something to work with.
        window->placed() = {};
        QSignalSpy scrolls(page.get(), &HistoryPage::scrollTo);
        // Reported while the take is closed and again once it is open, so the page learns both
        // heights.
        if (c.measured)
            page->measured(kept.at(c.open), 60);
        page->openTake(kept.at(c.open));
        if (c.measured)
            page->measured(kept.at(c.open), 200);
        page->scrolled(c.offset);
        page->openTake(kept.at(c.next));
        if (!c.scrolled) {
            EXPECT_EQ(page->opened(), kept.at(c.next)) << c.name;
            EXPECT_TRUE(scrolls.isEmpty()) << c.name;
            continue;
        }
        // Between the two steps nothing is open: the old take has closed, the scroll was asked
        // for, and the new take waits in a posted call.
        EXPECT_EQ(page->opened(), std::nullopt) << c.name;
        ASSERT_EQ(scrolls.size(), 1) << c.name;
        EXPECT_EQ(scrolls.first().first().toDouble(), *c.scrolled) << c.name;
        turn(page.get());
        EXPECT_EQ(page->opened(), kept.at(c.next)) << c.name;
        // The waiting take is cleared once it has opened, so it cannot open a second time.
        EXPECT_EQ(window->pending(), std::nullopt) << c.name;
    }
}

TEST_F(HistoryPageTest, OfTwoQuickOpensOnlyTheLastTakesEffect)
{
    const QStringList kept = keepMany(5);
    open();
    page->measured(kept.at(0), 60);
    page->openTake(kept.at(0));
    page->measured(kept.at(0), 200);
    // Closes the first take and leaves the third waiting in a posted call.
    page->openTake(kept.at(2));
    page->openTake(kept.at(4)); // nothing open now: at once
    EXPECT_EQ(page->opened(), kept.at(4));
    // Runs that posted call, which must not replace the take opened in the meantime.
    turn(page.get());
    EXPECT_EQ(page->opened(), kept.at(4));
}

TEST_F(HistoryPageTest, EscapeClearsTheHeaderHoverFirstThenClosesTheTake)
{
    const QStringList kept = keepMany(2);
    open();
    EXPECT_FALSE(page->isEscapable());
    page->openTake(kept.at(1));
    EXPECT_TRUE(page->isEscapable());
    // Puts the header into its hover state, so that there are two things for Escape to undo.
    page->header()->enterApp(QStringLiteral("org.gnome.TextEditor"));
    page->escape();
    EXPECT_FALSE(page->header()->isEscapable());
    EXPECT_EQ(page->opened(), kept.at(1));
    page->escape();
    EXPECT_EQ(page->opened(), std::nullopt);
    EXPECT_FALSE(page->isEscapable());
}

TEST_F(HistoryPageTest, AFailedReadShowsTheCardOnlyOnceInsightsAreUnlocked)
{
    (void)keepMany(1);
    for (const bool unlocked : { false, true }) {
        page.reset();
        window.reset();
        // Set before open(), as the new window reads it from the start.
        fixture.defaults().set(WindowSettings::insightsUnlocked, unlocked);
        // One failure is queued for each pass, ahead of the read that open() sets off.
        fixture.statistics.script.push_back(testing::ScriptedStatistics::fails());
        open();
        // open() waits for the takes only, so the failure of the statistics needs a wait of its
        // own.
        ASSERT_TRUE(testing::waitUntil([&] { return window->statisticsFailed(); }));
        EXPECT_EQ(page->isUnavailable(), unlocked);
        EXPECT_FALSE(page->header()->hasStatistics());
        EXPECT_EQ(page->header()->isOpenable(), unlocked);
    }
}

TEST_F(HistoryPageTest, TheHeaderTapOpensInsightsWhileUnlocked)
{
    fixture.defaults().set(WindowSettings::insightsUnlocked, true);
    open();
    page->header()->tap();
    EXPECT_EQ(window->page(), Page::insights);
}

TEST(HistoryHeadings, AreStuckAtTheTopWithinHalfAPoint)
{
    // The limit of 0.5 is included; 0.6 below is already outside.
    EXPECT_TRUE(HistoryPage::stuck(0.5, 40));
    EXPECT_TRUE(HistoryPage::stuck(-30, 10));
    EXPECT_FALSE(HistoryPage::stuck(0.6, 40));
    // A small first value is not enough: the second one counts too, as -30 with 10 is stuck and
    // -39.5 with 1 is not.
    EXPECT_FALSE(HistoryPage::stuck(-39.5, 1));
}

} // namespace
} // namespace veltrin
