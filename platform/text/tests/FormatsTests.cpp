/*
 * Checks number, duration and date formatting against exact texts for fixed locales. The date
 * tests choose the local zone by setting TZ and calling tzset, which changes state of the whole
 * process, so each sets its zone before it formats anything.
 */
#include "platform/text/Formats.hpp"

#include "tests/support/EnvironmentVariable.hpp"

#include <QTimeZone>

#include <gtest/gtest.h>

#include <ctime>
#include <optional>

namespace veltrin::platform::text {
namespace {

struct Case {
    qint64 value;
    const char* text;
};

TEST(Formats, NumbersAreGroupedOrCompactWithAtMostOneFractionDigit)
{
    for (const Case& c : { Case { 9999, "9,999" }, Case { 10000, "10K" }, Case { 12345, "12.3K" },
             Case { 1500000, "1.5M" }, Case { 0, "0" } }) {
        // The test itself picks the function, with 10000 as the first compact value. 12345 is
        // 12.345 thousand, shown with one fraction digit as "12.3K".
        const QString text = c.value < 10000 ? groupedNumber(c.value, QStringLiteral("en_US"))
                                             : compactNumber(c.value, QStringLiteral("en_US"));
        EXPECT_EQ(text, QString::fromUtf8(c.text)) << c.value;
    }
    EXPECT_EQ(groupedNumber(1234, QStringLiteral("de")), QStringLiteral("1.234"));
}

TEST(Formats, DurationsNameHoursAndMinutesInWordsAndHideZeroUnits)
{
    const QString en = QStringLiteral("en_US");
    EXPECT_EQ(wideDuration(1, 5, en), QStringLiteral("1 hour, 5 minutes"));
    EXPECT_EQ(wideDuration(2, 0, en), QStringLiteral("2 hours"));
    EXPECT_EQ(wideDuration(0, 12, en), QStringLiteral("12 minutes"));
    // Zero units are hidden, but when both are zero the minutes remain, so the text is never
    // empty.
    EXPECT_EQ(wideDuration(0, 0, en), QStringLiteral("0 minutes"));
    EXPECT_EQ(wideDuration(0, 1, QStringLiteral("de")), QStringLiteral("1 Minute"));
}

TEST(Formats, DatesFollowTheSkeletonInTheLocalZone)
{
    const testing::EnvironmentVariable zone("TZ", "Europe/Berlin");
    // The C library takes up the new TZ here, so this has to follow the variable and precede the
    // formatting.
    tzset();
    // 15 May 2024 21:30 UTC is 23:30 in Berlin.
    const QDateTime date(QDate(2024, 5, 15), QTime(21, 30), Qt::UTC);
    const QString en = QStringLiteral("en_US");
    // A skeleton names the fields wanted; the locale decides their order and separators, so "yyMd"
    // below yields month first.
    EXPECT_EQ(formatDate(date, QStringLiteral("EEEEMMMdy"), en), QStringLiteral("Wednesday, May 15, 2024"));
    EXPECT_EQ(formatDate(date, QStringLiteral("EEEMMMd"), en), QStringLiteral("Wed, May 15"));
    EXPECT_EQ(formatDate(date, QStringLiteral("MMMd"), en), QStringLiteral("May 15"));
    EXPECT_EQ(formatDate(date, QStringLiteral("yyMd"), en), QStringLiteral("5/15/24"));
    // U+202F is the narrow no-break space that stands before PM in this locale; an ordinary space
    // would fail the comparison.
    EXPECT_EQ(formatShortTime(date, en), QStringLiteral("11:30\u202FPM"));
    EXPECT_EQ(formatShortTime(date, QStringLiteral("de")), QStringLiteral("23:30"));
}

TEST(Formats, OneSetOfFormatsKeepsTheZoneItWasMadeInForEveryDate)
{
    const QDateTime date(QDate(2024, 5, 15), QTime(21, 30), Qt::UTC);
    // Optional so that it can be made inside the block, while Berlin is the zone, and used after
    // the zone has changed.
    std::optional<DateFormats> berlin;
    {
        const testing::EnvironmentVariable zone("TZ", "Europe/Berlin");
        tzset();
        berlin.emplace(QStringLiteral("en_US"));
    }
    const testing::EnvironmentVariable zone("TZ", "America/New_York");
    tzset();
    // The second pass asks for the same skeletons again after others were used in between, and the
    // answers must not change.
    for (int pass = 0; pass < 2; ++pass) {
        EXPECT_EQ(berlin->shortTime(date), QStringLiteral("11:30\u202FPM")) << pass;
        EXPECT_EQ(berlin->date(date, QStringLiteral("EEE")), QStringLiteral("Wed")) << pass;
        EXPECT_EQ(berlin->date(date, QStringLiteral("MMMd")), QStringLiteral("May 15")) << pass;
    }
    // Made after the switch, so it follows New York: 21:30 UTC is 17:30 there in May.
    const DateFormats york(QStringLiteral("en_US"));
    EXPECT_EQ(york.shortTime(date), QStringLiteral("5:30\u202FPM"));
    // 18 hours earlier is 03:30 UTC on Wednesday, still 23:30 on Tuesday in New York, so "Tue"
    // shows that the weekday follows the zone too.
    EXPECT_EQ(york.date(date.addSecs(-18 * 3600), QStringLiteral("EEE")), QStringLiteral("Tue"));
    EXPECT_EQ(formatShortTime(date, QStringLiteral("en_US")), QStringLiteral("5:30\u202FPM"));
}

} // namespace
} // namespace veltrin::platform::text
