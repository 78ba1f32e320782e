/*
 * Checks the two tooltip models, one for a day and one for an application, and the host that picks
 * which of them shows. The models are filled from usage made in memory and read back as texts,
 * rows and bar heights. The host needs both statistics and a published item before it has a
 * target, and falls back to an earlier item when the latest is withdrawn. The icon store knows no
 * application, so ids serve as names.
 */
#include "insights/TooltipHost.hpp"
#include "insights/tests/ViewFixtures.hpp"

#include <QQuickItem>

#include <gmock/gmock.h>

using namespace veltrin;
using veltrin::testing::noon;
using veltrin::testing::seconds;

namespace {

TEST(DayTooltip, sixApplicationsGiveFiveRowsAndOneMore)
{
    veltrin::testing::EmptyIcons icons;
    DayTooltipModel model(icons.icons);
    ActivityDay day { QDate(2025, 1, 6), {} };
    // Six applications with 60 to 360 seconds, 1260 in all; the 600 without a name bring the day
    // to 1860, or 31 minutes.
    for (int i = 1; i <= 6; ++i)
        day.apps.insert(QStringLiteral("app%1").arg(i), seconds(60.0 * i));
    day.apps.insert(QString(), seconds(600)); // takes without an application
    model.setDay(day, QStringLiteral("en_US"));
    EXPECT_EQ(model.dateText(), QStringLiteral("Mon, Jan 6"));
    EXPECT_EQ(model.timeText(), QStringLiteral("31 min"));
    const auto& rows = model.rowList();
    ASSERT_EQ(rows.size(), 6);
    EXPECT_EQ(rows[0].id, QStringLiteral("app6"));
    EXPECT_EQ(rows[4].id, QStringLiteral("app2"));
    // The sixth row stands for what did not fit, here app1 with its 60 seconds, and has an empty
    // id. Its share is taken of the whole day, unnamed time included.
    EXPECT_EQ(rows[5].id, QString());
    EXPECT_EQ(rows[5].name, QStringLiteral("1 more apps"));
    EXPECT_EQ(rows[5].usage.seconds, 60);
    EXPECT_DOUBLE_EQ(rows[5].share, 60.0 / 1860);
    EXPECT_EQ(model.times().size(), 6);

    day.apps.remove(QStringLiteral("app1"));
    model.setDay(day);
    // Five applications fit without a row for the rest.
    EXPECT_EQ(model.rowList().size(), 5);
}

TEST(DayTooltip, aDayWithoutNamedDictationHasNoRows)
{
    veltrin::testing::EmptyIcons icons;
    DayTooltipModel model(icons.icons);
    model.setDay({ QDate(2025, 1, 6), { { QString(), seconds(90) }, { QStringLiteral("x"), seconds(0) } } });
    // 90 seconds are a minute and a half, rounded up. Time without an application counts here but
    // gets no row, nor does an application with zero seconds.
    EXPECT_EQ(model.timeText(), QStringLiteral("2 min"));
    EXPECT_FALSE(model.hasRows());
}

TEST(AppTooltip, quietWeeksGiveTwentyEightShortBarsScaledAgainstOneSecond)
{
    veltrin::testing::EmptyIcons icons;
    AppTooltipModel model(icons.icons);
    Statistics statistics(noon());
    const QString editor = QStringLiteral("org.gnome.TextEditor");
    // Far outside the 28 days of bars, but still part of the total: 3000.5 of 4000.5 seconds give
    // 50 minutes and 75%.
    statistics.add(QDate(2024, 6, 3), editor, seconds(3000));
    statistics.add(QDate(2025, 1, 8), editor, seconds(0.5));
    statistics.add(QDate(2025, 1, 6), QStringLiteral("slack"), seconds(1000));
    model.setApp(editor, statistics, QColor(255, 45, 85));
    ASSERT_EQ(model.barHeights().size(), 28);
    // Days without use keep a bar of height 2.
    for (qsizetype i = 0; i < 27; ++i)
        EXPECT_DOUBLE_EQ(model.barHeights()[i], 2) << i;
    // Scaled against its own maximum, this bar would be at full height; the least scale of one
    // second keeps it at half.
    EXPECT_DOUBLE_EQ(model.barHeights()[27], 17.5); // half a second against one
    EXPECT_EQ(model.timeText(), QStringLiteral("50 min"));
    EXPECT_EQ(model.shareText(), QStringLiteral("75% of time"));
    EXPECT_NE(model.barColor(), QColor(142, 142, 147));

    model.setApp(AppUsage::otherID, statistics, QColor(255, 45, 85));
    EXPECT_EQ(model.name(), QStringLiteral("Other Apps"));
    EXPECT_EQ(model.timeText(), QStringLiteral("0 min"));
    // The entry for other applications has a fixed grey in place of a colour of its own.
    EXPECT_EQ(model.barColor(), QColor(142, 142, 147));
}

TEST(TooltipHost, theLastPublishedTargetWins)
{
    veltrin::testing::EmptyIcons icons;
    TooltipHost host(icons.icons);
    QQuickItem first, second;
    host.publish(&first, QDate(2025, 1, 6));
    // The item is remembered all the same and becomes the target as soon as statistics arrive.
    EXPECT_EQ(host.target(), nullptr); // no statistics yet
    Statistics statistics(noon());
    statistics.add(QDate(2025, 1, 6), QStringLiteral("a"), seconds(60));
    host.setStatistics(statistics);
    EXPECT_EQ(host.target(), &first);
    EXPECT_TRUE(host.showsDay());
    EXPECT_EQ(host.day()->timeText(), QStringLiteral("1 min"));
    host.publish(&second, QStringLiteral("a"));
    EXPECT_EQ(host.target(), &second);
    EXPECT_TRUE(host.showsApp());
    host.withdraw(&second);
    // Withdrawing the latest item brings back the one published before it.
    EXPECT_EQ(host.target(), &first);
    // Publishing an item again replaces its day and adds no second entry, so the single withdrawal
    // below leaves no target.
    host.publish(&first, QDate(2025, 1, 9)); // an empty day still shows
    EXPECT_EQ(host.day()->timeText(), QStringLiteral("0 min"));
    host.withdraw(&first);
    EXPECT_EQ(host.target(), nullptr);
}

} // namespace
