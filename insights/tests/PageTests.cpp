/*
 * Tests the insights page as a whole and its parts: application shares, the heatmap's selection,
 * the hover highlight and the metric cards. The page receives statistics and hands them on to the
 * blocks; a day picked in the heatmap comes back through the page to the shares, and clearing it
 * in the shares takes the opposite way. Much of this concerns what outlasts new statistics: a
 * selection stays while its day is valid, and a hover does not. Row updates are checked for the
 * exact model signals, as views depend on them.
 */
#include "insights/InsightsPage.hpp"
#include "insights/StatisticsStyle.hpp"
#include "insights/tests/ViewFixtures.hpp"
#include "platform/ui/Appearance.hpp"
#include "tests/support/Zone.hpp"

#include <QAbstractItemModelTester>
#include <QPersistentModelIndex>

#include <gmock/gmock.h>

using namespace veltrin;
using veltrin::testing::noon;
using veltrin::testing::seconds;

namespace {

const QString editor = QStringLiteral("org.gnome.TextEditor");
const QString mail = QStringLiteral("thunderbird");

// Reads a cell as text. A role without data gives an empty string, not a failure.
QString text(const SharesModel& model, int row, int role)
{
    return model.data(model.index(row), role).toString();
}

// --- Application shares -----------------------------------------------------

TEST(Shares, oneApplicationTakesAllAndOtherAppsNothing)
{
    // Icons and appearance are passed into the page, so they are declared first and destroyed
    // after it.
    veltrin::testing::EmptyIcons icons;
    platform::Appearance appearance;
    InsightsPage page(icons.icons, appearance);
    Statistics statistics(noon());
    statistics.add(QDate(2025, 1, 6), editor, seconds(3900));
    page.setStatistics(statistics);
    const SharesModel& shares = *page.shares();
    // The row for other apps is there even with nothing in it, which makes two rows for one
    // application.
    ASSERT_EQ(shares.rowCount(), 2);
    EXPECT_EQ(text(shares, 0, SharesModel::PercentRole), QStringLiteral("100%"));
    EXPECT_EQ(
        text(shares, 0, SharesModel::DescriptionRole), QStringLiteral("org.gnome.TextEditor, 1h 5m, 100% of time"));
    EXPECT_EQ(text(shares, 1, SharesModel::IdRole), AppUsage::otherID);
    EXPECT_EQ(text(shares, 1, SharesModel::NameRole), QStringLiteral("Other Apps"));
    EXPECT_EQ(text(shares, 1, SharesModel::TimeRole), QStringLiteral("0 min"));
    EXPECT_EQ(text(shares, 1, SharesModel::PercentRole), QStringLiteral("0%"));
    // A share of exactly zero draws no bar; the smallest width applies to shares above it.
    EXPECT_EQ(SharesModel::barWidth(shares.data(shares.index(1), SharesModel::ShareRole).toDouble(), 200), 0);
    EXPECT_FALSE(shares.isEmpty());
}

// 4 of 1000 seconds are a share of 0.004. On 300 that makes 1.2, which is raised to 4 so that it
// stays visible; shares above one are cut to the full width.
TEST(Shares, aTinyShareShowsLessThanOnePercentAndADot)
{
    veltrin::testing::EmptyIcons icons;
    platform::Appearance appearance;
    InsightsPage page(icons.icons, appearance);
    Statistics statistics(noon());
    statistics.add(QDate(2025, 1, 6), editor, seconds(996));
    statistics.add(QDate(2025, 1, 6), mail, seconds(4));
    page.setStatistics(statistics);
    const SharesModel& shares = *page.shares();
    const double share = shares.data(shares.index(1), SharesModel::ShareRole).toDouble();
    EXPECT_DOUBLE_EQ(share, 0.004);
    EXPECT_EQ(text(shares, 1, SharesModel::PercentRole), QStringLiteral("<1%"));
    EXPECT_DOUBLE_EQ(SharesModel::barWidth(share, 300), 4);
    EXPECT_DOUBLE_EQ(SharesModel::barWidth(0.5, 300), 150);
    EXPECT_DOUBLE_EQ(SharesModel::barWidth(1.2, 300), 300);
}

// The window shows five rows of 33. A day with one application needs two, but the reserved height
// stays at 165, so what lies below does not jump on a click.
TEST(Shares, aSelectedDayKeepsTheWindowsRowHeight)
{
    veltrin::testing::EmptyIcons icons;
    platform::Appearance appearance;
    InsightsPage page(icons.icons, appearance);
    const Statistics statistics = veltrin::testing::fullYear();
    page.setStatistics(statistics);
    const SharesModel& shares = *page.shares();
    EXPECT_EQ(shares.rowCount(), 5);
    EXPECT_DOUBLE_EQ(shares.minimumHeight(), 5 * 33);
    // Looks for a day with a single application. It needs seconds as well, because the heatmap
    // refuses to select a day without them; with several such days the last one is used.
    QDate single;
    for (const ActivityDay& day : statistics.days) {
        if (day.apps.size() == 1 && day.total().seconds > 0)
            single = day.id;
    }
    ASSERT_TRUE(single.isValid());
    page.heatmap()->select(single);
    EXPECT_EQ(shares.rowCount(), 2);
    EXPECT_DOUBLE_EQ(shares.minimumHeight(), 5 * 33);
    EXPECT_TRUE(shares.isDaySelected());
    // Clearing in the shares reaches the page's selection too, not just the rows.
    page.shares()->clearDay();
    EXPECT_FALSE(shares.isDaySelected());
    EXPECT_EQ(page.selectedDay(), std::nullopt);
}

// A new period carries each staying row over (removed, moved and inserted
// rows are signalled as such, never a reset), so a view keeps its delegates.
TEST(Shares, aNewPeriodCarriesTheRowsOverByApplication)
{
    // Gives the applications 100, 90, 80 seconds and so on in the order listed, and adds up the
    // total. The same application thus has a different share in another period, which shows
    // whether its data was refreshed along with its position.
    const auto period = [](const QStringList& ids) {
        AppBreakdown breakdown;
        double time = 100;
        for (const QString& id : ids) {
            breakdown.apps.append({ id, seconds(time) });
            breakdown.total = breakdown.total + seconds(time);
            time -= 10;
        }
        return breakdown;
    };
    const QString other = AppUsage::otherID;
    struct Case {
        QStringList from, to;
    };
    // Covers filling an empty list, dropping rows, growing around a row that stays, inserting
    // while two rows swap, and a full reversal.
    const Case cases[] = {
        { {}, { QStringLiteral("a"), other } },
        { { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), other },
            { QStringLiteral("c"), other } },
        { { QStringLiteral("c"), other },
            { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"), other } },
        { { QStringLiteral("a"), QStringLiteral("b"), other },
            { QStringLiteral("b"), QStringLiteral("e"), QStringLiteral("a"), other } },
        { { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), other },
            { QStringLiteral("c"), QStringLiteral("b"), QStringLiteral("a"), other } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.from.join(u',') + QStringLiteral(" → ") + c.to.join(u',')));
        veltrin::testing::EmptyIcons icons;
        AppHover hover;
        SharesModel shares(icons.icons, hover);
        shares.setPeriod(period(c.from), {}, 5, std::nullopt);
        // Attached after the first fill, it watches the second update and aborts on a signal that
        // contradicts the model's contents.
        QAbstractItemModelTester tester(&shares, QAbstractItemModelTester::FailureReportingMode::Fatal);
        // Persistent indexes follow a row only if moves, insertions and removals are signalled
        // properly, so they stand in for a view's delegates.
        std::vector<std::pair<QString, QPersistentModelIndex>> kept;
        for (int row = 0; row < shares.rowCount(); ++row)
            kept.emplace_back(text(shares, row, SharesModel::IdRole), QPersistentModelIndex(shares.index(row)));
        int resets = 0;
        QObject::connect(&shares, &QAbstractItemModel::modelReset, [&] { ++resets; });

        const AppBreakdown next = period(c.to);
        // The second update also goes from the whole window to a single day; this must not cause a
        // reset either.
        shares.setPeriod(next, {}, 5, QDate(2025, 1, 6));
        EXPECT_EQ(resets, 0);
        ASSERT_EQ(shares.rowCount(), next.apps.size());
        for (int row = 0; row < shares.rowCount(); ++row) {
            EXPECT_EQ(text(shares, row, SharesModel::IdRole), next.apps[row].id);
            EXPECT_DOUBLE_EQ(shares.data(shares.index(row), SharesModel::ShareRole).toDouble(),
                next.apps[row].usage.seconds / next.total.seconds);
        }
        // For an application that is gone both sides are -1: indexOf() finds nothing, and the
        // index of a removed row has become invalid.
        for (const auto& [id, index] : kept)
            EXPECT_EQ(index.row(), int(c.to.indexOf(id))) << qPrintable(id);
    }
}

TEST(Shares, noTakesShowTheEmptyText)
{
    veltrin::testing::EmptyIcons icons;
    platform::Appearance appearance;
    InsightsPage page(icons.icons, appearance);
    page.setStatistics(Statistics(noon()));
    EXPECT_TRUE(page.shares()->isEmpty());
    // Without rows, the height is reserved for the empty text instead.
    EXPECT_DOUBLE_EQ(page.shares()->reservedHeight(), 96);
}

// Pointer events of neighbouring rows may arrive as enter then leave or the other way round. A
// leave for a row that is no longer current is ignored, so both orders end with mail.
TEST(Shares, enteringTheNextRowBeforeLeavingEndsWithItHoveredInEitherOrder)
{
    AppHover hover;
    hover.enter(editor);
    hover.enter(mail);
    hover.leave(editor);
    EXPECT_EQ(hover.id(), mail);
    hover.leave(mail);
    hover.enter(editor);
    hover.leave(editor);
    hover.enter(mail);
    EXPECT_EQ(hover.id(), mail);
    int changes = 0;
    QObject::connect(&hover, &AppHover::idChanged, [&] { ++changes; });
    // Setting the current value again must stay silent.
    hover.setId(mail);
    EXPECT_EQ(changes, 0);
}

// --- The page ---------------------------------------------------------------

class Page : public ::testing::Test {
protected:
    // One take lies near today and one close to the start of the window, so that a later today
    // pushes the second one out.
    Page()
    {
        statistics.add(QDate(2025, 1, 6), editor, seconds(120));
        statistics.add(QDate(2024, 2, 5), mail, seconds(60));
        page.setStatistics(statistics);
    }
    // The same takes as read at another time. Only what depends on the current time, such as today
    // and the window, differs.
    Statistics readAt(const QDateTime& now) const
    {
        Statistics later(now);
        later.apps = statistics.apps;
        later.days = statistics.days;
        return later;
    }

    veltrin::testing::EmptyIcons icons;
    Statistics statistics { noon() };
    platform::Appearance appearance;
    InsightsPage page { icons.icons, appearance };
};

// An hour later is still the same day, so the picked day stays.
TEST_F(Page, aReadTheSameDayKeepsTheSelection)
{
    page.heatmap()->select(QDate(2025, 1, 6));
    page.hover()->enter(editor);
    page.setStatistics(readAt(noon().addSecs(3600)));
    EXPECT_EQ(page.selectedDay(), QDate(2025, 1, 6));
    EXPECT_EQ(page.hover()->id(), QString()); // new statistics clear the hover
}

// One day on, 5 February 2024 is still in the window; by 3 February 2025 it has fallen out, and
// the selection with it.
TEST_F(Page, aReadAfterTheWindowMovedDropsADayThatLeftIt)
{
    page.heatmap()->select(QDate(2024, 2, 5));
    page.setStatistics(readAt(noon().addDays(1)));
    EXPECT_EQ(page.selectedDay(), QDate(2024, 2, 5));
    page.setStatistics(readAt(noon(QDate(2025, 2, 3))));
    EXPECT_EQ(page.selectedDay(), std::nullopt);
}

// The clock can also go back. The selected day would then lie in the future, where the heatmap has
// no day to show.
TEST_F(Page, aReadWhoseTodayLiesBeforeTheSelectionDropsIt)
{
    page.heatmap()->select(QDate(2025, 1, 6));
    page.setStatistics(readAt(noon(QDate(2025, 1, 5))));
    EXPECT_EQ(page.selectedDay(), std::nullopt);
}

// The date is the same as before, but the days are now cut in another zone, so keeping the
// selection would point at different hours.
TEST_F(Page, aZoneChangeDropsTheSelection)
{
    page.heatmap()->select(QDate(2025, 1, 6));
    const veltrin::testing::Zone zone("Pacific/Auckland");
    page.setStatistics(readAt(noon()));
    EXPECT_EQ(page.selectedDay(), std::nullopt);
}

TEST_F(Page, pickingADayClearsTheRowHighlight)
{
    page.hover()->enter(editor);
    page.heatmap()->select(QDate(2025, 1, 6));
    EXPECT_EQ(page.hover()->id(), QString());
    // The day's one application and the row for other apps.
    EXPECT_EQ(page.shares()->rowCount(), 2);
}

// Views hear of a new day before any block shows it, so they can ease the
// blocks into it.
TEST_F(Page, aNewDayIsAnnouncedBeforeTheBlocksChange)
{
    page.hover()->enter(editor);
    // The slot runs while the signal is being sent, so each entry holds the state of date, shares
    // and hover at that moment.
    std::vector<std::tuple<QDate, bool, QString>> heard;
    QObject::connect(&page, &InsightsPage::selectedDayChanged,
        [&] { heard.emplace_back(page.selectedDate(), page.shares()->isDaySelected(), page.hover()->id()); });
    page.heatmap()->select(QDate(2025, 1, 6));
    page.shares()->clearDay();
    // At the first signal the date is new while the shares still show the window and the row is
    // still lit. At the second the date is gone but the shares still show the day; the hover was
    // cleared in between.
    EXPECT_EQ(heard,
        (std::vector<std::tuple<QDate, bool, QString>> {
            { QDate(2025, 1, 6), false, editor }, { QDate(), true, QString() } }));
}

// A streak of 2 covers today and yesterday, so Monday goes dark while the streak is hovered and is
// lit again afterwards.
TEST_F(Page, hoveringTheStreakLightsItsDays)
{
    statistics.streak = 2;
    statistics.add(QDate(2025, 1, 7), editor, seconds(10));
    statistics.add(QDate(2025, 1, 8), editor, seconds(10));
    // The page was given the earlier statistics by the fixture and has to receive the changed
    // ones.
    page.setStatistics(statistics);
    page.setStreakHovered(true);
    const HeatmapModel& heatmap = *page.heatmap();
    EXPECT_FALSE(heatmap.lit(*heatmap.index(QDate(2025, 1, 6))));
    EXPECT_TRUE(heatmap.lit(*heatmap.index(QDate(2025, 1, 7))));
    page.setStreakHovered(false);
    EXPECT_TRUE(heatmap.lit(*heatmap.index(QDate(2025, 1, 6))));
    EXPECT_EQ(page.streakText(), QStringLiteral("2"));
    // 120 + 60 + 10 + 10 = 200 seconds, read as 3 min.
    EXPECT_EQ(page.windowTime(), QStringLiteral("3 min"));
}

TEST_F(Page, theHeatmapShadesFollowTheAccentAndTheAppearance)
{
    const HeatmapModel& heatmap = *page.heatmap();
    // Looks the colour up anew on each call, since a change of accent or appearance gives the
    // cells new shades.
    const auto shadeOf = [&] { return heatmap.colors()[std::size_t(*heatmap.index(QDate(2025, 1, 6)))]; };
    const QColor pink = page.accent();
    appearance.setChoice(false);
    // With 120 seconds Monday is the busiest day and gets the strongest shade, index 4.
    EXPECT_EQ(shadeOf(), StatisticsStyle::activityColors(pink, false)[4]);
    int changes = 0;
    // Connected after the first choice, so it counts two changes: the switch of appearance and the
    // new accent.
    QObject::connect(&page, &InsightsPage::accentChanged, [&] { ++changes; });
    appearance.setChoice(true);
    EXPECT_EQ(shadeOf(), StatisticsStyle::activityColors(pink, true)[4]);
    page.setAccent(Qt::green);
    EXPECT_EQ(shadeOf(), StatisticsStyle::activityColors(Qt::green, true)[4]);
    EXPECT_EQ(changes, 2);
}

// --- Overview cards ---------------------------------------------------------

TEST(Overview, aSingleLineValueLiesAtThreeEighthsOfTheHeight)
{
    // A single value has no range to scale by, so the line gets a fixed height: 0.375 * 34 =
    // 12.75.
    MetricCard card(QStringLiteral("Speaking speed"), MetricCard::Kind::line, [](double) { return QString(); });
    QList<ActivityDay> days;
    QList<std::optional<double>> values;
    for (int i = 0; i < 30; ++i) {
        days.append({ QDate(2025, 1, 1).addDays(i), { { editor, seconds(i == 10 ? 400 : 0) } } });
        values.append(i == 10 ? std::optional(120.0) : std::nullopt);
    }
    // Days and values run in parallel, and a day without a value is an empty optional, not zero.
    card.setDays(days, values, 120);
    ASSERT_TRUE(card.drawsLine());
    EXPECT_NEAR(card.lineY(120, 34), 0.375 * 34, 1e-9);
    // The pointer anywhere picks the only day with a value.
    card.hoverAt(290, 300);
    EXPECT_EQ(card.hovered(), 10);
}

TEST(Overview, hoverPicksTheNearestDayTheEarlierOnATie)
{
    MetricCard card(QStringLiteral("Time dictated"), MetricCard::Kind::bars, [](double s) { return Usage::time(s); });
    QList<ActivityDay> days;
    QList<std::optional<double>> values;
    for (int i = 0; i < 30; ++i) {
        days.append({ QDate(2025, 1, 1).addDays(i), { { editor, seconds(60) } } });
        values.append(60);
    }
    // The third argument is the figure shown while no day is hovered, here 30 * 60 seconds.
    card.setDays(days, values, 1800, QStringLiteral("en_US"));
    // Each of the 30 days takes 10 of the 300 and has its centre in the middle, so t = 20 / 10 -
    // 0.5.
    card.hoverAt(20, 300); // t = 1.5: days 1 and 2 tie
    EXPECT_EQ(card.hovered(), 1);
    card.hoverAt(26, 300); // t = 2.1
    EXPECT_EQ(card.hovered(), 2);
    EXPECT_EQ(card.dateText(), QStringLiteral("Fri, Jan 3"));
    EXPECT_EQ(card.valueText(), QStringLiteral("1 min"));
    // Leaving brings back the overall figure and empties the date.
    card.leave();
    EXPECT_EQ(card.valueText(), QStringLiteral("30 min"));
    EXPECT_EQ(card.dateText(), QString());
}

// Amounts can be zero, but a speed without any time has no value, hence the dash and no line.
TEST(Overview, withoutDictationTheFiguresReadZeroAndTheSpeedADash)
{
    veltrin::testing::EmptyIcons icons;
    platform::Appearance appearance;
    InsightsPage page(icons.icons, appearance);
    page.setStatistics(Statistics(noon()));
    EXPECT_EQ(page.timeCard()->valueText(), QStringLiteral("0 min"));
    EXPECT_EQ(page.silentCard()->valueText(), QStringLiteral("0 min"));
    EXPECT_EQ(page.wordsCard()->valueText(), QStringLiteral("0"));
    EXPECT_EQ(page.speedCard()->valueText(), QStringLiteral("—"));
    EXPECT_FALSE(page.speedCard()->drawsLine());
    page.timeCard()->hoverAt(150, 300); // an inactive chart picks nothing
    EXPECT_EQ(page.timeCard()->hovered(), std::nullopt);
}

// 500 words in 299 seconds stay a dash. Another 500 in 301 seconds make 1000 words in ten minutes,
// so the pace is taken over all days together: 100 a minute.
TEST(Overview, aPaceUnderFiveMinutesIsADash)
{
    veltrin::testing::EmptyIcons icons;
    platform::Appearance appearance;
    InsightsPage page(icons.icons, appearance, QStringLiteral("en_US"));
    Statistics statistics(noon());
    statistics.add(QDate(2025, 1, 8), editor, { 299, 500, 1, 0, 0 });
    page.setStatistics(statistics);
    EXPECT_EQ(page.speedCard()->valueText(), QStringLiteral("—"));
    statistics.add(QDate(2025, 1, 7), editor, { 301, 500, 1, 0, 0 });
    page.setStatistics(statistics);
    EXPECT_EQ(page.speedCard()->valueText(), QStringLiteral("100"));
    EXPECT_EQ(page.wordsCard()->valueText(), Usage::wordsText(1000));
}

} // namespace
