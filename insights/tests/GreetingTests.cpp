/*
 * Checks the wording of the greeting by hour and name, the instants at which it changes, durations
 * in spoken words, and the geometry of the page header. Pure layout values are tested first with
 * plain sizes and rectangles. The Qt Quick items are then given the same measures, so both levels
 * must arrive at the same numbers. Times are built in one fixed zone that is also passed to the
 * calls, which keeps the results apart from the machine's own zone.
 */
#include "insights/Greeting.hpp"
#include "insights/HeaderLayoutItems.hpp"
#include "tests/support/EventLoop.hpp"

#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>

#include <gtest/gtest.h>

#include <ranges>

namespace veltrin {
namespace {

const QTimeZone berlin("Europe/Berlin");

// Wall clock time in Berlin in May 2024; a later day is passed where a result falls past midnight.
QDateTime at(int hour, int minute, int day = 15)
{
    return QDateTime(QDate(2024, 5, day), QTime(hour, minute), berlin);
}

// Each boundary is tried at its first minute and the minute before, so 4:59 is still late and 5:00
// is morning. Of a full name the first word is used after trimming, and a name of blanks counts as
// no name. The last check passes 10:00 UTC, which would read as morning if its own hour were
// taken.
TEST(Greeting, FollowsTheHourAndTheFirstName)
{
    struct Case {
        int hour, minute;
        const char* plain;
    };
    for (const Case& c : { Case { 4, 59, "Up late?" }, Case { 5, 0, "Good morning" }, Case { 11, 59, "Good morning" },
             Case { 12, 0, "Good afternoon" }, Case { 16, 59, "Good afternoon" }, Case { 17, 0, "Good evening" },
             Case { 22, 59, "Good evening" }, Case { 23, 0, "Up late?" }, Case { 0, 0, "Up late?" } }) {
        EXPECT_EQ(Greeting::text(at(c.hour, c.minute), std::nullopt, berlin), QString::fromLatin1(c.plain));
        const QString named = Greeting::text(at(c.hour, c.minute), QStringLiteral("  Ada Lovelace"), berlin);
        // The question mark has to stay last, so here the name goes inside the sentence instead of
        // being appended.
        const QString late = QStringLiteral("Up late, Ada?");
        EXPECT_EQ(named,
            QString::fromLatin1(c.plain) == QLatin1StringView("Up late?")
                ? late
                : QString::fromLatin1(c.plain) + QStringLiteral(", Ada"));
        EXPECT_EQ(Greeting::text(at(c.hour, c.minute), QStringLiteral(" \t "), berlin), QString::fromLatin1(c.plain));
    }
    // The hour is read in the given zone.
    EXPECT_EQ(Greeting::text(at(12, 0).toUTC(), std::nullopt, berlin), QStringLiteral("Good afternoon"));
}

// The result lies strictly after the instant given: at 12:00 sharp it is 17:00, not 12:00 again,
// and after 23:00 it is 5:00 on the following day.
TEST(Greeting, ChangesAtTheNextBoundaryHour)
{
    EXPECT_EQ(Greeting::next(at(4, 30), berlin), at(5, 0));
    EXPECT_EQ(Greeting::next(at(23, 10), berlin), at(5, 0, 16));
    EXPECT_EQ(Greeting::next(at(12, 0), berlin), at(17, 0));
    const QDateTime start = at(10, 0);
    // A default constructed zone is invalid and has no local hour to work from; the answer is then
    // one hour on.
    EXPECT_EQ(Greeting::next(start, QTimeZone()), start.addSecs(3600));

    // The schedule yields its start first even though 10:00 is no boundary, then each boundary in
    // turn. The test takes five entries and leaves the rest of the range unread.
    QList<QDateTime> instants;
    for (const QDateTime& instant : GreetingSchedule(start, berlin) | std::views::take(5))
        instants.append(instant);
    EXPECT_EQ(instants, (QList<QDateTime> { start, at(12, 0), at(17, 0), at(23, 0), at(5, 0, 16) }));
}

TEST(Greeting, SpeaksDurationsInWordsWithoutCommas)
{
    // spoken() takes no locale, so the test changes the process default and puts the old one back
    // for the tests that follow.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(HistoryHeader::spoken(29), QStringLiteral("Less than a minute"));
    EXPECT_EQ(HistoryHeader::spoken(30), QStringLiteral("1 minute"));
    // Half minutes round up: 90 seconds are 1.5 minutes and read as 2. Zero has its own wording,
    // apart from the 1 to 29 seconds that are less than a minute.
    EXPECT_EQ(HistoryHeader::spoken(90), QStringLiteral("2 minutes"));
    EXPECT_EQ(HistoryHeader::spoken(0), QStringLiteral("0 minutes"));
    EXPECT_EQ(HistoryHeader::spoken(3900), QStringLiteral("1 hour 5 minutes"));
    EXPECT_EQ(HistoryHeader::spoken(7200), QStringLiteral("2 hours"));
    QLocale::setDefault(before);
}

TEST(HeaderLayout, PutsTheNumbersBesideTheTextOrBelowIt)
{
    // Title height, gap above the subtitle, gap to the numbers, and inset, in that order.
    const HeaderLayout layout { 20, 4, 16, 6 };
    const QList<QSizeF> text { { 100, 30 }, { 140, 18 } };
    // Text block: 140 wide, 20 + 4 + 18 = 42 high.
    EXPECT_EQ(layout.sizeThatFits(300, text), QSizeF(300, 42));
    EXPECT_EQ(layout.sizeThatFits(std::nullopt, text), QSizeF(140, 42));

    const QList<QSizeF> all = text + QList<QSizeF> { { 120, 60 } };
    // Side by side needs 140 + 16 + 120 = 276; half a unit less already stacks.
    EXPECT_TRUE(layout.beside(276, all));
    EXPECT_FALSE(layout.beside(275.5, all));
    EXPECT_EQ(layout.sizeThatFits(std::nullopt, all), QSizeF(276, 60));
    EXPECT_EQ(layout.sizeThatFits(300, all), QSizeF(300, 60));
    EXPECT_EQ(layout.sizeThatFits(200, all), QSizeF(200, 42 + 16 + 60));

    // The title gets the width left over, 164. The numbers end at the right edge, 310 - 120 = 190,
    // and are centred on the 42 high text, so their top is 5 + (42 - 60) / 2 = -4, above the
    // rectangle.
    const QList<Placement> side = layout.place(QRectF(10, 5, 300, 60), all);
    EXPECT_EQ(side,
        (QList<Placement> { { { 10, 5 }, 300 - 16 - 120, 20 }, { { 10, 29 }, {}, {} }, { { 190, -4 }, {}, {} } }));
    // Stacked, the numbers start below the text at 5 + 42 + 16 = 63 and move left by the inset, 10
    // - 6 = 4.
    const QList<Placement> stacked = layout.place(QRectF(10, 5, 200, 118), all);
    EXPECT_EQ(stacked, (QList<Placement> { { { 10, 5 }, 200, 20 }, { { 10, 29 }, {}, {} }, { { 4, 63 }, {}, {} } }));
}

TEST(StatisticsColumn, StacksAtLeastItsMinimumWide)
{
    const StatisticsColumn column { 80, 6 };
    // Without rows there is no spacing either, so the height is 0 and not negative.
    EXPECT_EQ(column.sizeThatFits({}), QSizeF(80, 0));
    EXPECT_EQ(column.sizeThatFits({ { 20, 14 } }), QSizeF(80, 14));
    EXPECT_EQ(column.sizeThatFits({ { 20, 14 }, { 120, 10 } }), QSizeF(120, 30));
    // Rows are stretched to the column's 80, and the second starts at 3 + 14 + 6 = 23.
    EXPECT_EQ(column.place(QRectF(2, 3, 80, 30), { { 20, 14 }, { 30, 10 } }),
        (QList<Placement> { { { 2, 3 }, 80, 14 }, { { 2, 23 }, 80, 10 } }));
}

TEST(HeaderLayoutItems, LayOutTheirChildrenByTheirImplicitSizes)
{
    QQuickWindow window;
    StatisticsColumnItem column(window.contentItem());
    column.setMinimum(80);
    column.setSpacing(6);
    // Children on the stack come after their parent, so they are destroyed first and the parent
    // does not delete them.
    QQuickItem first(&column), second(&column);
    first.setImplicitWidth(20);
    first.setImplicitHeight(14);
    second.setImplicitWidth(30);
    second.setImplicitHeight(10);

    HeaderLayoutItem header(window.contentItem());
    header.setTitleHeight(20);
    header.setSubtitleGap(4);
    header.setGap(16);
    header.setInset(6);
    header.setWidth(200);
    QQuickItem title(&header), subtitle(&header), numbers(&header);
    title.setImplicitWidth(100);
    title.setImplicitHeight(30);
    subtitle.setImplicitWidth(140);
    subtitle.setImplicitHeight(18);
    numbers.setImplicitWidth(120);
    numbers.setImplicitHeight(60);
    window.show();

    // Positions are waited for, not read straight after the setters. The column puts its second
    // row at 14 + 6 = 20; the header stacks at width 200, with the numbers at 20 + 4 + 18 + 16 =
    // 58.
    ASSERT_TRUE(testing::waitUntil([&] { return second.y() == 20 && numbers.y() == 58; }));
    EXPECT_EQ(column.implicitWidth(), 80);
    EXPECT_EQ(column.implicitHeight(), 30);
    EXPECT_EQ(second.width(), 80);
    EXPECT_EQ(header.implicitHeight(), 118);
    EXPECT_EQ(numbers.x(), -6);
    EXPECT_EQ(title.size(), QSizeF(200, 20));

    // Room enough: the numbers move beside the text.
    header.setWidth(300);
    // 300 is more than the 276 needed, so the numbers end at the right edge, 300 - 120. Their top
    // at -9 centres them on the text and adds nothing to the implicit height of 60.
    ASSERT_TRUE(testing::waitUntil([&] { return numbers.x() == 180; }));
    EXPECT_EQ(header.implicitHeight(), 60);
    EXPECT_EQ(numbers.y(), -9);
    EXPECT_EQ(title.width(), 164);
}

} // namespace
} // namespace veltrin
