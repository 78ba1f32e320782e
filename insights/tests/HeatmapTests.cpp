/*
 * Drives the activity heatmap through selection, pointer, keyboard cursor and highlighting, and
 * reads back its dates, colours and marks. Days map to cell indexes counted from the first Monday
 * of the window, seven to a column, and most tests go from a date to a cell and back. Selection,
 * hover and cursor are separate states with different lifetimes: dismissing clears the last two
 * and leaves the first. Highlighting by application comes from a hover object outside the model.
 */
#include "insights/HeatmapModel.hpp"
#include "insights/tests/ViewFixtures.hpp"

#include <gmock/gmock.h>

using namespace veltrin;
using veltrin::testing::noon;
using veltrin::testing::seconds;

namespace {

// The empty icon fixture yields no nicer names, so descriptions show these identifiers as they
// are.
const QString editor = QStringLiteral("org.gnome.TextEditor");
const QString mail = QStringLiteral("thunderbird");
const QString chat = QStringLiteral("slack");

// Wednesday 2025-01-08: dictation on Monday the 6th (editor and mail), a
// take of no length on Tuesday, nothing today.
class Heatmap : public ::testing::Test {
protected:
    // The statistics are filled before the model receives them. The 600 seconds in December make
    // that day the busiest and so the reference for full colour.
    Heatmap()
    {
        statistics.add(QDate(2025, 1, 6), editor, seconds(120, 2));
        statistics.add(QDate(2025, 1, 6), mail, seconds(20));
        statistics.add(QDate(2025, 1, 7), chat, seconds(0));
        statistics.add(QDate(2024, 12, 2), chat, seconds(600));
        model.setStatistics(statistics);
    }
    // The dereference needs a day inside the window; for other dates there is no index to read.
    [[nodiscard]] int cellOf(const QDate& day) const { return *model.index(day); }
    // Cell geometry depends on the total width, so the same 608 has to go to cellRect() and to the
    // pointer calls.
    [[nodiscard]] QPointF centre(const QDate& day) const { return model.cellRect(cellOf(day), 608).center(); }

    // Declared before the model because its initialiser uses the icons and the hover; being
    // destroyed in reverse order, the model goes first.
    veltrin::testing::EmptyIcons icons;
    AppHover hover;
    Statistics statistics { noon() };
    HeatmapModel model { icons.icons, hover };
};

// Monday 29 January 2024 is cell 0 and today is 345 days later: 345 = 49 * 7 + 2, hence the 50th
// column and the third row. The cells after today fill up the last column but hold no day and are
// transparent.
TEST_F(Heatmap, laysTheWindowOutInWeeksWithBlankFutureDays)
{
    EXPECT_EQ(statistics.start, QDate(2024, 1, 29));
    EXPECT_EQ(model.weeks(), 50);
    const int today = cellOf(QDate(2025, 1, 8));
    EXPECT_EQ(today % 7, 2);
    EXPECT_FALSE(model.cells()[std::size_t(today + 1)]);
    EXPECT_EQ(model.colors()[std::size_t(today + 1)], QColor(Qt::transparent));
    EXPECT_EQ(model.colors()[std::size_t(cellOf(QDate(2024, 12, 2)))].alphaF(), 1.0f);
}

// Selecting another day replaces the selection, and selecting the same day again clears it. The
// refused dates are tried with nothing selected, so one that slipped through would show.
TEST_F(Heatmap, selectTogglesOnlyDaysWithDictatedSeconds)
{
    model.select(QDate(2025, 1, 6));
    EXPECT_EQ(model.selected(), QDate(2025, 1, 6));
    model.select(QDate(2024, 12, 2));
    EXPECT_EQ(model.selected(), QDate(2024, 12, 2));
    model.select(QDate(2024, 12, 2));
    EXPECT_EQ(model.selected(), std::nullopt);
    model.select(QDate(2025, 1, 7)); // a take of no length
    model.select(QDate(2025, 1, 8)); // nothing dictated
    model.select(QDate(2023, 1, 1)); // outside the window
    EXPECT_EQ(model.selected(), std::nullopt);
}

TEST_F(Heatmap, pointerFindsOnlyDaysWithDictatedSeconds)
{
    model.hoverAt(centre(QDate(2025, 1, 6)), 608);
    EXPECT_EQ(model.hovered(), QDate(2025, 1, 6));
    // Moving onto a day without seconds clears the earlier hover instead of leaving it behind.
    model.hoverAt(centre(QDate(2025, 1, 7)), 608);
    EXPECT_EQ(model.hovered(), std::nullopt);
    model.clickAt(centre(QDate(2025, 1, 6)), 608);
    EXPECT_EQ(model.selected(), QDate(2025, 1, 6));
    // This point lies just right of the cell, in the gap. Were it taken for Monday, the click
    // would toggle the selection off.
    model.clickAt(model.cellRect(cellOf(QDate(2025, 1, 6)), 608).topRight() + QPointF(0.1, 0), 608);
    EXPECT_EQ(model.selected(), QDate(2025, 1, 6));
}

// Steps are counted in cells, 1 for a day and 7 for a week. A step that would land on a blank cell
// or outside the window is dropped whole, not shortened to the nearest day.
TEST_F(Heatmap, cursorMovesWithinPresentDaysAndStopsAtTheEnds)
{
    model.setKeyboardFocused(true);
    EXPECT_EQ(model.focused(), QDate(2025, 1, 8));
    model.move(1); // tomorrow is blank
    EXPECT_EQ(model.focused(), QDate(2025, 1, 8));
    model.move(7); // next week is in the future
    EXPECT_EQ(model.focused(), QDate(2025, 1, 8));
    model.move(-2);
    EXPECT_EQ(model.focused(), QDate(2025, 1, 6));
    model.move(-1); // Monday up to the Sunday before
    EXPECT_EQ(model.focused(), QDate(2025, 1, 5));
    model.move(1);
    EXPECT_EQ(model.focused(), QDate(2025, 1, 6));
    // Monday the 6th is cell 343 = 7 * 49, so this lands exactly on cell 0.
    model.move(-7 * 49); // first column
    EXPECT_EQ(model.focused(), statistics.start);
    model.move(-7);
    EXPECT_EQ(model.focused(), statistics.start);
    model.move(-1);
    EXPECT_EQ(model.focused(), statistics.start);
    model.setKeyboardFocused(false);
    EXPECT_EQ(model.focused(), std::nullopt);
    model.move(-1); // without a cursor it starts on today
    EXPECT_EQ(model.focused(), QDate(2025, 1, 7));
}

// The result tells whether the key was used, not whether a selection came of it. A day without
// dictation still uses it up, while without a cursor it is left for others.
TEST_F(Heatmap, returnIsConsumedOnAnEmptyDayAndIgnoredWithoutACursor)
{
    EXPECT_FALSE(model.activate());
    model.setKeyboardFocused(true);
    EXPECT_TRUE(model.activate()); // today has no dictation
    EXPECT_EQ(model.selected(), std::nullopt);
    model.move(-2);
    EXPECT_TRUE(model.activate());
    EXPECT_EQ(model.selected(), QDate(2025, 1, 6));
}

TEST_F(Heatmap, escapeIsCaughtOnlyWhileHoveredOrFocused)
{
    EXPECT_FALSE(model.isEscapable());
    EXPECT_EQ(model.accessibleDescription(),
        QStringLiteral("Use arrow keys to move between days and Return to filter by day."));
    // With a day under the pointer the description changes from the keyboard hint to that day.
    model.hoverAt(centre(QDate(2025, 1, 6)), 608);
    EXPECT_TRUE(model.isEscapable());
    EXPECT_EQ(model.accessibleDescription(), model.activeDescription());
    model.setKeyboardFocused(true);
    model.select(QDate(2025, 1, 6));
    // Dismissing takes away hover and cursor together; the selected day outlasts it.
    model.dismiss();
    EXPECT_FALSE(model.isEscapable());
    EXPECT_EQ(model.hovered(), std::nullopt);
    EXPECT_EQ(model.focused(), std::nullopt);
    EXPECT_EQ(model.selected(), QDate(2025, 1, 6));
}

TEST_F(Heatmap, highlightRule)
{
    const ActivityDay monday = statistics.days.value(QDate(2025, 1, 6));
    const ActivityDay tuesday = statistics.days.value(QDate(2025, 1, 7));
    // With no application given, a day with dictation is lit.
    EXPECT_TRUE(model.highlights(monday, {}));
    EXPECT_TRUE(model.highlights(monday, mail));
    EXPECT_FALSE(model.highlights(monday, chat));
    // Lighting counts takes: Tuesday's take has no length but lights for its app.
    EXPECT_TRUE(model.highlights(tuesday, chat));
    // Without listed apps every app is an other app.
    EXPECT_TRUE(model.highlights(monday, AppUsage::otherID));
    // Both of Monday's applications are now listed, so nothing of it falls to the other apps,
    // while Tuesday's chat does.
    model.setTopApps({ editor, mail });
    EXPECT_FALSE(model.highlights(monday, AppUsage::otherID));
    EXPECT_TRUE(model.highlights(tuesday, AppUsage::otherID));
    // A streak wins over the application.
    model.setStreak(std::pair(QDate(2025, 1, 7), QDate(2025, 1, 8)));
    EXPECT_FALSE(model.highlights(monday, {}));
    // Tuesday lies in the streak and is lit for an application it has no take of.
    EXPECT_TRUE(model.highlights(tuesday, editor));
}

// The comparison depends on order: selected, active, then today, which here is also the order of
// the cells.
TEST_F(Heatmap, marksTodaySelectedAndActiveOnceEach)
{
    const auto indexes = [this] {
        QList<int> found;
        for (const QVariant& mark : model.marks())
            found.append(mark.toMap().value(QStringLiteral("index")).toInt());
        return found;
    };
    EXPECT_EQ(indexes(), QList { cellOf(QDate(2025, 1, 8)) });
    model.select(QDate(2024, 12, 2));
    model.hoverAt(centre(QDate(2025, 1, 6)), 608);
    EXPECT_EQ(indexes(), (QList { cellOf(QDate(2024, 12, 2)), cellOf(QDate(2025, 1, 6)), cellOf(QDate(2025, 1, 8)) }));
    // Mail was used on Monday alone, which is also the active day. The selected December day and
    // today are therefore the ones that dim to 0.16.
    hover.setId(mail);
    EXPECT_EQ(model.hoveredIndex(), cellOf(QDate(2025, 1, 6)));
    for (const QVariant& mark : model.marks()) {
        const auto map = mark.toMap();
        const int index = map.value(QStringLiteral("index")).toInt();
        // The active day stays full; the others dim unless lit.
        EXPECT_DOUBLE_EQ(
            map.value(QStringLiteral("opacity")).toDouble(), index == cellOf(QDate(2025, 1, 6)) ? 1.0 : 0.16);
    }
}

// Setting statistics with the same today again leaves the pointer alone; those of the 9th clear
// both states.
TEST_F(Heatmap, aLaterTodayClearsThePointerAndTheCursor)
{
    model.setKeyboardFocused(true);
    model.hoverAt(centre(QDate(2025, 1, 6)), 608);
    model.setStatistics(statistics);
    EXPECT_TRUE(model.hovered());
    Statistics later(noon(QDate(2025, 1, 9)));
    model.setStatistics(later);
    EXPECT_EQ(model.hovered(), std::nullopt);
    EXPECT_EQ(model.focused(), std::nullopt);
}

// The lines are date, total, then one for each application. Monday's 140 seconds read as 2 min,
// and mail's 20 seconds as less than one. A day without takes ends after its total. The locale is
// passed in to keep the text the same on every machine.
TEST_F(Heatmap, describesADayInTheLocale)
{
    EXPECT_EQ(
        HeatmapModel::dayDescription(statistics.days.value(QDate(2025, 1, 6)), icons.icons, QStringLiteral("en_US")),
        QStringLiteral("Monday, Jan 6, 2025\n2 min\norg.gnome.TextEditor: 2 min\nthunderbird: <1 min"));
    EXPECT_EQ(HeatmapModel::dayDescription({ QDate(2025, 1, 8), {} }, icons.icons, QStringLiteral("en_US")),
        QStringLiteral("Wednesday, Jan 8, 2025\n0 min"));
}

} // namespace
