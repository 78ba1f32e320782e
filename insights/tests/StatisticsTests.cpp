/*
 * Tests the calculations on a Statistics value in memory, with no store involved. Usage is put in
 * with add, either on a day or with no day, and the rankings, breakdowns, calendar grid and
 * running totals derived from it are compared with numbers worked out by hand. An amount without a
 * day counts towards the lifetime figures but not towards the window's days, and several tests
 * rest on that difference. The remaining tests cover Usage itself: its texts for time and words,
 * and its speaking pace.
 */
#include "insights/Statistics.hpp"
#include "tests/support/Zone.hpp"

#include <QLocale>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

QDateTime noon(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(12, 0));
}

// Fills only the seconds and the number of takes; words and the two video fields stay zero.
Usage seconds(double value, qint64 takes = 1)
{
    return { value, 0, takes, 0, 0 };
}

// The ids joined by spaces.
std::string ids(const QList<AppUsage>& apps)
{
    QStringList result;
    for (const AppUsage& app : apps)
        result.append(app.id);
    return result.join(QLatin1Char(' ')).toStdString();
}

// The zone is a member, so it is in place before a test body builds its local dates.
class StatisticsTest : public ::testing::Test {
protected:
    testing::Zone zone { "Europe/Berlin" };
};

// The window's first month is eleven months before the current one, and the start moves back from
// the 1st of that month to a Monday. For 15 May 2024 that is 1 June 2023, a Thursday, so the
// window starts on 29 May.
TEST_F(StatisticsTest, TheWindowStartsOnTheMondayOnOrBeforeItsFirstMonth)
{
    struct Case {
        QDateTime now;
        QDate start;
    };
    for (const Case& c : {
             Case { noon(2024, 5, 15), QDate(2023, 5, 29) }, // 1 June 2023 is a Thursday
             Case { noon(2024, 4, 2), QDate(2023, 5, 1) }, // 1 May 2023 is a Monday
             Case { noon(2024, 9, 30), QDate(2023, 9, 25) }, // 1 October 2023 is a Sunday
             Case { QDateTime(QDate(2024, 1, 1), QTime(0, 0)), QDate(2023, 1, 30) }, // 1 February, a Wednesday
         }) {
        const Statistics statistics(c.now);
        EXPECT_EQ(statistics.start, c.start) << c.now.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(statistics.today, c.now.date());
        EXPECT_EQ(statistics.start.dayOfWeek(), Qt::Monday);
    }
}

TEST_F(StatisticsTest, AnEmptyValueHasNothingButTheOtherAppsEntry)
{
    const Statistics statistics(noon(2024, 5, 15));
    EXPECT_EQ(statistics.total(), Usage {});
    EXPECT_EQ(statistics.minutesToInsights(), 10);
    EXPECT_TRUE(statistics.rankedApps().isEmpty());
    EXPECT_TRUE(statistics.ribbonApps().isEmpty());
    EXPECT_TRUE(statistics.topApps().isEmpty());
    // Even with no usage, a breakdown holds one entry for the other apps, unlike the three lists
    // above, which are empty.
    EXPECT_EQ(statistics.breakdown(std::nullopt), (AppBreakdown { {}, { { AppUsage::otherID, {} } } }));
    EXPECT_FALSE(statistics.streakDays());
}

TEST_F(StatisticsTest, RanksByMostSecondsThenIdAndGroupsTheRest)
{
    Statistics statistics(noon(2024, 5, 15));
    const QDate today = statistics.today;
    statistics.add(today, QStringLiteral("com.b"), seconds(50));
    statistics.add(today, QStringLiteral("com.a"), seconds(50));
    // Having no day, com.c ranks third over the lifetime but is missing from the window's
    // breakdown further down.
    statistics.add(std::nullopt, QStringLiteral("com.c"), seconds(40));
    statistics.add(today, QStringLiteral("com.d"), seconds(30));
    statistics.add(today, QStringLiteral("com.e"), seconds(20));
    statistics.add(today, QStringLiteral("com.f"), seconds(10));
    statistics.add(today, QStringLiteral("com.silent"), seconds(0, 3)); // takes, but no seconds
    statistics.add(today, QString(), seconds(5));

    // com.a and com.b tie at 50 seconds and are ordered by id. The empty id is not ranked, and its
    // 5 seconds show up only under the other apps and in the totals.
    EXPECT_EQ(ids(statistics.rankedApps()), "com.a com.b com.c com.d com.e com.f com.silent");
    const QList<AppUsage> ribbon = statistics.ribbonApps();
    EXPECT_EQ(ids(ribbon), "com.a com.b com.c com.d veltrin:other-apps");
    // The seconds are 20 + 10 + 0 + 5 = 35, and the takes are 1 + 1 + 3 + 1 = 6.
    EXPECT_EQ(ribbon.last().usage, (Usage { 35, 0, 6, 0, 0 })); // e, f, the silent one and the empty id
    EXPECT_EQ(ids(statistics.topApps()), "com.a com.b com.c com.d");
    EXPECT_EQ(statistics.total(), (Usage { 205, 0, 10, 0, 0 }));

    const QSet<QString> top { QStringLiteral("com.a"), QStringLiteral("com.b") };
    // The other apps are whatever the given set leaves out: 205 seconds in total less 50 each for
    // com.a and com.b.
    EXPECT_EQ(Statistics::usage(AppUsage::otherID, statistics.apps, top).seconds, 105);
    EXPECT_EQ(Statistics::usage(QStringLiteral("com.e"), statistics.apps, top).seconds, 20);
    EXPECT_EQ(Statistics::usage(QStringLiteral("nowhere"), statistics.apps, top), Usage {});

    // The window's breakdown leaves out what came before it (com.c).
    const AppBreakdown window = statistics.breakdown(std::nullopt);
    EXPECT_EQ(ids(window.apps), "com.a com.b com.d com.e veltrin:other-apps");
    // The lifetime's 205 seconds less the 40 of com.c. With com.c gone, com.e moves into the first
    // four, which leaves 10 + 0 + 5 = 15 for the other apps.
    EXPECT_EQ(window.total.seconds, 165);
    EXPECT_EQ(window.apps.last().usage.seconds, 15);
    EXPECT_EQ(statistics.breakdown(today.addDays(-1)), (AppBreakdown { {}, { { AppUsage::otherID, {} } } }));
    EXPECT_EQ(statistics.breakdown(today).total.seconds, 165);
}

TEST_F(StatisticsTest, RecentDaysGridAndStreakDays)
{
    Statistics statistics(noon(2024, 5, 15));
    const QDate today = statistics.today;
    statistics.add(today, QStringLiteral("a"), { 1, 5, 1, 0, 0 });
    const QList<ActivityDay> recent = statistics.recent(7);
    // The later checks index into the list, so a wrong size has to stop the test here.
    ASSERT_EQ(recent.size(), 7);
    EXPECT_EQ(recent.first().id, today.addDays(-6));
    // Days without usage are filled in with empty entries, so the list has no gaps.
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(recent[i].apps.isEmpty());
    EXPECT_EQ(recent.last(), statistics.days.value(today));
    EXPECT_TRUE(statistics.recent(0).isEmpty());

    // 29 May 2023 to Wednesday 15 May 2024 is 353 days: 51 whole weeks.
    const auto grid = statistics.grid();
    ASSERT_EQ(grid.size(), 51 * 7);
    EXPECT_EQ(grid.first()->id, statistics.start);
    // Cells count days from the start, so today, the 353rd day, has index 352. The last week is
    // filled up to 357 cells, and those after today hold no value.
    EXPECT_EQ(grid[352]->id, today);
    EXPECT_FALSE(grid[353]);
    EXPECT_FALSE(grid.last());

    // Today is moved by hand to the Monday of the second week, so that week has one real day and
    // six cells without a value.
    statistics.today = statistics.start.addDays(7);
    const auto secondWeek = statistics.grid();
    ASSERT_EQ(secondWeek.size(), 14);
    EXPECT_TRUE(secondWeek[7]);
    for (int i = 8; i < 14; ++i)
        EXPECT_FALSE(secondWeek[i]);
    statistics.today = statistics.start.addDays(-1);
    EXPECT_TRUE(statistics.grid().isEmpty());

    // The streak's length comes from the field, while its end depends on whether today has an
    // entry. Without one the streak ends yesterday, so both this case and the next give 13 to 15
    // May.
    statistics.today = today.addDays(1); // nothing stored today
    statistics.streak = 3;
    EXPECT_EQ(statistics.streakDays(), std::pair(today.addDays(-2), today));
    statistics.today = today;
    EXPECT_EQ(statistics.streakDays(), std::pair(today.addDays(-2), today));
    statistics.streak = 0;
    EXPECT_FALSE(statistics.streakDays());
}

TEST_F(StatisticsTest, WordsSaidCountBackFromTheLifetimeTotal)
{
    Statistics statistics(noon(2024, 5, 15));
    statistics.add(std::nullopt, QStringLiteral("a"), { 0, 85, 1, 0, 0 });
    const QDate today = statistics.today;
    const QList<ActivityDay> days { { today.addDays(-2), { { QStringLiteral("a"), { 0, 10, 1, 0, 0 } } } },
        { today.addDays(-1), {} }, { today, { { QStringLiteral("a"), { 0, 5, 1, 0, 0 } } } } };
    // The last day stands at the lifetime total of 85, and each earlier one is the next day's
    // value less the words said on that next day: 85 - 5 = 80, then 80 - 0 = 80.
    EXPECT_EQ(statistics.wordsSaid(days), (QList<qint64> { 80, 80, 85 }));
    statistics.add(std::nullopt, QStringLiteral("b"), { 0, 15, 1, 0, 0 });
    // Another app's words raise the total to 100 and shift the whole line by 15, although the
    // listed days are unchanged.
    EXPECT_EQ(statistics.wordsSaid(days), (QList<qint64> { 95, 95, 100 }));
    EXPECT_TRUE(statistics.wordsSaid({}).isEmpty());
}

TEST(Usage, TimeIsShortAndRoundsHalvesUp)
{
    struct Case {
        double seconds;
        const char* text;
    };
    // Rounding to whole minutes comes before the split into hours, so 3570 seconds, or 59.5
    // minutes, become 60 and read "1h". Zero has its own text, apart from small amounts that round
    // down to nothing.
    for (const Case& c : { Case { 0, "0 min" }, Case { 0.1, "<1 min" }, Case { 29, "<1 min" }, Case { 30, "1 min" },
             Case { 89, "1 min" }, Case { 90, "2 min" }, Case { 3540, "59 min" }, Case { 3570, "1h" },
             Case { 5400, "1h 30m" }, Case { 3900, "1h 5m" }, Case { 7200, "2h" } })
        EXPECT_EQ(Usage::time(c.seconds), QString::fromLatin1(c.text)) << c.seconds;
}

TEST(Usage, MinutesToInsightsAreAtLeastOne)
{
    struct Case {
        double seconds;
        int minutes;
    };
    // What is left of 600 seconds is rounded up to minutes: after 61 seconds, 539 remain, which
    // gives 9. From 600 on the result stays at 1 instead of reaching zero.
    for (const Case& c :
        { Case { 0, 10 }, Case { 60, 9 }, Case { 61, 9 }, Case { 599.5, 1 }, Case { 600, 1 }, Case { 5000, 1 } }) {
        Statistics statistics(QDateTime::currentDateTime());
        statistics.add(std::nullopt, QStringLiteral("a"), seconds(c.seconds));
        EXPECT_EQ(statistics.minutesToInsights(), c.minutes) << c.seconds;
    }
}

TEST(Usage, PaceNeedsFiveMinutesAloud)
{
    // Video is taken out of both sides: 1000 - 400 = 600 words over 900 - 600 = 300 seconds, which
    // is 120 words a minute.
    const Usage five { 300 + 600, 1000, 3, 600, 400 };
    ASSERT_TRUE(five.pace());
    EXPECT_DOUBLE_EQ(*five.pace(), 120);
    // Only 299 seconds remain without the video, one short of the five minutes, however long the
    // video part is.
    EXPECT_FALSE((Usage { 299 + 6000, 1000, 3, 6000, 0 }).pace());
    EXPECT_FALSE(Usage {}.pace());
}

TEST(Usage, WordCountsGoCompactFromTenThousand)
{
    // The default locale is shared by the whole process, so it is kept here and put back at the
    // end for the tests that follow.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Usage::wordsText(9999), QStringLiteral("9,999"));
    EXPECT_EQ(Usage::wordsText(10000), QStringLiteral("10K"));
    EXPECT_EQ(Usage::wordsText(12345), QStringLiteral("12.3K"));
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(Usage::wordsText(9999), QStringLiteral("9.999"));
    QLocale::setDefault(before);
}

} // namespace
} // namespace veltrin
