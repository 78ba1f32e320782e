/*
 * Checks how Regex::groupNumber turns a name into a group number and how that number then reads a
 * range from a match. An unknown name, a group that took no part and a number out of range all
 * give nullopt.
 */
#include "platform/text/Regex.hpp"

#include "platform/text/tests/Printers.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform::text {
namespace {

TEST(RegexNamedGroups, numberTheirGroupsAsTheMatchListsThem)
{
    const Regex regex(QStringLiteral("(?<mark>,\\s*)?(a)(?<cmd>send it)"), Regex::caseInsensitive);
    ASSERT_TRUE(regex.isValid());
    // The unnamed (a) is counted as well, so cmd is group 3, not 2.
    EXPECT_EQ(regex.groupNumber(QStringLiteral("mark")), 1);
    EXPECT_EQ(regex.groupNumber(QStringLiteral("cmd")), 3);

    const QString text = QStringLiteral("so, aSEND IT");
    const auto match = regex.firstMatch(text);
    ASSERT_TRUE(match);
    // In "so, aSEND IT" mark takes the comma and space at 2 and 3, (a) takes 4, and cmd runs from
    // 5 for 7 units.
    EXPECT_EQ(match->group(3), (TextRange { 5, 7 }));
    EXPECT_EQ(match->captured(text, 3), QStringLiteral("SEND IT"));
    EXPECT_EQ(match->group(1), (TextRange { 2, 2 }));
}

TEST(RegexNamedGroups, giveNoRangeForAGroupThatTookNoPart)
{
    const Regex regex(QStringLiteral("(?<mark>,)?(?<cmd>go)"));
    const auto match = regex.firstMatch(QStringLiteral("go"));
    ASSERT_TRUE(match);
    EXPECT_EQ(match->group(*regex.groupNumber(QStringLiteral("mark"))), std::nullopt);
    EXPECT_EQ(match->group(*regex.groupNumber(QStringLiteral("cmd"))), (TextRange { 0, 2 }));
    // The pattern has groups 0 to 2 only.
    EXPECT_EQ(match->group(7), std::nullopt);
    EXPECT_EQ(match->group(-1), std::nullopt);
}

TEST(RegexNamedGroups, areNoneWhenThePatternLacksTheNameOrIsInvalid)
{
    // Here "cmd" is text inside an unnamed group, not a name. The next pattern never closes its
    // group, so it is invalid and has no names.
    EXPECT_EQ(Regex(QStringLiteral("(cmd)(?<other>x)")).groupNumber(QStringLiteral("cmd")), std::nullopt);
    EXPECT_EQ(Regex(QStringLiteral("(?<cmd>x")).groupNumber(QStringLiteral("cmd")), std::nullopt);
    EXPECT_EQ(Regex(QStringLiteral("x")).groupNumber(QString()), std::nullopt);
}

} // namespace
} // namespace veltrin::platform::text
