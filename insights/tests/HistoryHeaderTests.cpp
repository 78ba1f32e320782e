/*
 * Tests the header above the history: greeting, shortcut hint, streak flame, the last seven days
 * and the top applications. Each test feeds statistics into one model and reads back strings and
 * lists of property maps, the form in which a view would consume them. One hover state is shared
 * by the day row and the application row, so entering one releases the other. A fake clock and a
 * fixed zone hold the time at nine in the morning.
 */
#include "insights/HistoryHeaderModel.hpp"
#include "insights/StatisticsStyle.hpp"
#include "tests/support/FakeDesktopEntries.hpp"
#include "tests/support/FakeWallClock.hpp"
#include "tests/support/Zone.hpp"

#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// A Wednesday, used both for the clock and as the reference day of the statistics.
const QDate today(2024, 3, 6);

class HistoryHeader : public ::testing::Test {
protected:
    // The clock's start is nine o'clock in the system zone, so the zone has to be in force before
    // this value is computed.
    HistoryHeader()
        : clock(QDateTime(today, QTime(9, 0)).toMSecsSinceEpoch())
        , icons(entries, cache.path())
        , header(icons, clock, QStringLiteral("en_US"))
    {
    }

    // Takes of one application each on the days given, and the streak.
    static Statistics statistics(const std::vector<std::pair<QDate, QString>>& takes, qint64 streak)
    {
        // Each take lasts 120 seconds and has 10 words, which is where the "2 minutes dictated" in
        // the labels comes from.
        Statistics value(QDateTime(today, QTime(9, 0)));
        for (const auto& [day, app] : takes)
            value.add(day, app, Usage { 120, 10, 1, 0, 0 });
        // Set by hand after the takes, so a test can pair a streak with days that would not
        // produce it.
        value.streak = streak;
        return value;
    }

    // Collects one flag from each row. A missing key converts to false, so a mistyped name would
    // look like a row of unset flags.
    static QList<bool> field(const QVariantList& rows, const char* name)
    {
        QList<bool> values;
        for (const QVariant& row : rows)
            values.append(row.toMap().value(QString::fromLatin1(name)).toBool());
        return values;
    }

    // Members are initialised in the order of declaration: the zone before the clock that depends
    // on it, the cache directory before the icons that take its path, and the header last.
    const testing::Zone zone { "Europe/Berlin" };
    testing::FakeWallClock clock;
    testing::FakeDesktopEntries entries;
    QTemporaryDir cache;
    AppIcons icons;
    HistoryHeaderModel header;
};

// The hint comes in three parts so that the key can be drawn on its own; joined, they have to give
// the same sentence as the label. Without statistics, lists and labels are empty instead of
// showing zeros.
TEST_F(HistoryHeader, WithoutStatisticsShowsTheGreetingAndTheHintOnly)
{
    header.setShortcut(QStringLiteral("Right Ctrl"));
    EXPECT_FALSE(header.hasStatistics());
    EXPECT_TRUE(header.greeting().startsWith(QStringLiteral("Good morning")));
    EXPECT_EQ(header.hintBefore() + header.key() + header.hintAfter(),
        QStringLiteral("Hold Right Ctrl and speak. Double-tap for hands-free."));
    EXPECT_EQ(header.hintLabel(), QStringLiteral("Hold Right Ctrl and speak. Double-tap for hands-free."));
    EXPECT_TRUE(header.days().isEmpty());
    EXPECT_TRUE(header.numbersLabel().isEmpty());
    EXPECT_FALSE(header.isEscapable());
}

TEST_F(HistoryHeader, OnlyAnUnlockedHeaderOpensInsights)
{
    header.setStatistics(statistics({ { today, QStringLiteral("a") } }, 1));
    // The spy is connected before the first tap, so a signal sent while locked would be counted.
    QSignalSpy opens(&header, &HistoryHeaderModel::openInsights);
    header.enterApp(QStringLiteral("a"));
    header.tap();
    EXPECT_TRUE(opens.isEmpty());
    EXPECT_EQ(header.trailingPadding(), 10);
    EXPECT_FALSE(header.numbersLabel().contains(QStringLiteral("Open Insights")));
    EXPECT_TRUE(header.isEscapable()) << "icons still highlight while locked";

    // Unlocking changes the padding from 10 to 6 and adds the action to the spoken label; the same
    // tap now emits once.
    header.setOpenable(true);
    EXPECT_EQ(header.trailingPadding(), 6);
    EXPECT_TRUE(header.numbersLabel().endsWith(QStringLiteral(", Open Insights")));
    header.tap();
    EXPECT_EQ(opens.size(), 1);
    // No leave was sent for the icon entered above, yet the hover is gone once Insights has been
    // opened.
    EXPECT_FALSE(header.hovered().has_value());
}

// A take not made today is placed on yesterday, so the total stays at two minutes in each case and
// the label differs by the streak alone. The reminder needs both a running streak and no take
// today; a streak of 0 has nothing to keep.
TEST_F(HistoryHeader, TheFlameBurnsOnlyForAStreakSafeToday)
{
    struct Case {
        qint64 streak;
        bool takeToday;
        bool lit;
        const char* label;
    };
    for (const Case c : { Case { 0, false, false, "2 minutes dictated, 0 day streak" },
             Case { 3, true, true, "2 minutes dictated, 3 day streak" },
             Case { 3, false, false, "2 minutes dictated, 3 day streak, dictate today to keep it" } }) {
        header.setStatistics(
            statistics({ { c.takeToday ? today : today.addDays(-1), QStringLiteral("a") } }, c.streak));
        EXPECT_EQ(header.isLit(), c.lit) << c.streak;
        EXPECT_EQ(header.streakText(), QString::number(c.streak));
        EXPECT_EQ(header.numbersLabel(), QString::fromUtf8(c.label));
    }
}

// Statistics without takes differ from having none at all: the row still has its seven days, with
// today last, each in the shade for no activity.
TEST_F(HistoryHeader, SevenEmptyDaysTakeTheFirstShade)
{
    header.setStatistics(statistics({}, 0));
    const QVariantList days = header.days();
    ASSERT_EQ(days.size(), 7);
    const QColor none = StatisticsStyle::activityColors(QColor(255, 45, 85), false).first();
    for (const QVariant& day : days)
        EXPECT_EQ(day.toMap().value(QStringLiteral("shade")).value<QColor>(), none);
    EXPECT_EQ(field(days, "today"), (QList<bool> { false, false, false, false, false, false, true }));
}

// Counts run from none to one more than fit. The label separates applications by semicolons, so
// four give three; the outer max keeps an empty list from expecting -1.
TEST_F(HistoryHeader, ShowsAtMostFourTopApplications)
{
    for (int count = 0; count <= 5; ++count) {
        std::vector<std::pair<QDate, QString>> takes;
        for (int app = 0; app < count; ++app)
            takes.emplace_back(today, QStringLiteral("app%1").arg(app));
        header.setStatistics(statistics(takes, 1));
        EXPECT_EQ(header.apps().size(), std::min(count, 4)) << count;
        EXPECT_EQ(header.appsLabel().count(QLatin1Char(';')), std::max(std::min(count, 4) - 1, 0)) << count;
    }
}

TEST_F(HistoryHeader, AHoverDimsItsOwnRowOnlyAndFollowsThePointer)
{
    header.setStatistics(statistics({ { today, QStringLiteral("a") }, { today, QStringLiteral("b") } }, 1));
    // The other six days dim while the application row stays as it was.
    header.enterDay(today);
    EXPECT_EQ(field(header.days(), "dimmed"), (QList<bool> { true, true, true, true, true, true, false }));
    EXPECT_EQ(field(header.apps(), "dimmed"), (QList<bool> { false, false }));

    // From one icon straight to the next: b entered before a is left.
    header.enterApp(QStringLiteral("a"));
    header.enterApp(QStringLiteral("b"));
    // A leave counts only if it names what is hovered now. Arriving late for a, it must not clear
    // b.
    header.leaveApp(QStringLiteral("a"));
    ASSERT_TRUE(header.hovered().has_value());
    EXPECT_EQ(*header.hovered(), HistoryHeaderModel::Hover(QStringLiteral("b")));
    EXPECT_EQ(field(header.apps(), "active"), (QList<bool> { false, true }));
    EXPECT_EQ(field(header.apps(), "dimmed"), (QList<bool> { true, false }));
    // Entering an icon has replaced the hovered day, so no day is dimmed any more.
    EXPECT_EQ(field(header.days(), "dimmed"), QList<bool>(7, false));

    // The same day's statistics again keep the hover; a new day clears it.
    header.setStatistics(statistics({ { today, QStringLiteral("b") } }, 1));
    EXPECT_TRUE(header.hovered().has_value());
    // One minute past midnight is enough for a new day.
    Statistics tomorrow(QDateTime(today.addDays(1), QTime(0, 1)));
    header.setStatistics(tomorrow);
    EXPECT_FALSE(header.hovered().has_value());
}

// The key is down while recording unless the take is locked; a locked take shows it down only
// under the pointer. Hovering while nothing is recorded is not among the cases.
TEST_F(HistoryHeader, TheKeyCapIsDownForAHeldTake)
{
    struct Case {
        bool recording, locked, hovering, down;
    };
    for (const Case c : { Case { false, false, false, false }, Case { true, false, false, true },
             Case { true, true, false, false }, Case { true, true, true, true } }) {
        header.setDictation(c.recording, c.locked);
        header.setHoveringKey(c.hovering);
        EXPECT_EQ(header.isKeyDown(), c.down) << c.recording << c.locked << c.hovering;
    }
}

} // namespace
} // namespace veltrin
