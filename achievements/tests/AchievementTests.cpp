// The twelve rules: their order and emoji, and each threshold on both sides.

#include "achievements/Achievement.hpp"

#include <QSet>

#include <gtest/gtest.h>

#include <functional>

namespace veltrin {
namespace {

// Walks the rules by index and checks that number, celebration and emoji all follow the order of
// the celebration list, so rule n sits at index n - 1, which the threshold test relies on.
TEST(AchievementRules, areTwelveInNumberOrderEachWithItsOwnEmoji)
{
    const auto& rules = Achievement::rules();
    for (std::size_t i = 0; i < rules.size(); ++i) {
        EXPECT_EQ(rules[i].number, int(i + 1));
        EXPECT_EQ(rules[i].celebration, celebration::allCases[i]);
        EXPECT_EQ(rules[i].emoji(), celebration::symbol(celebration::allCases[i]));
        // No rule may be met by an empty tally, or a badge would be earned before anything was
        // dictated.
        EXPECT_FALSE(rules[i].met(Tally {})) << "a zero tally meets rule " << rules[i].number;
    }
    EXPECT_EQ(rules[0].title, QStringLiteral("Baby steps"));
    EXPECT_EQ(rules[11].subtitle, QStringLiteral("100,000 words dictated"));
}

// One rule with two ways to fill a zero tally. Each setter touches one field only, so a rule that
// reads another field fails the test.
struct ThresholdCase {
    const char* name;
    int rule;
    std::function<void(Tally&)> below; // just short of the rule
    std::function<void(Tally&)> at; // the least tally that meets it
};

// GoogleTest finds this by its name and argument type and prints the case's name in place of its
// raw bytes.
void PrintTo(const ThresholdCase& test, std::ostream* out)
{
    *out << test.name;
}

class Threshold : public ::testing::TestWithParam<ThresholdCase> { };

TEST_P(Threshold, isMetFromItsConstantOn)
{
    const Achievement::Rule& rule = Achievement::rules()[std::size_t(GetParam().rule - 1)];
    Tally below;
    GetParam().below(below);
    Tally at;
    GetParam().at(at);
    EXPECT_FALSE(rule.met(below));
    EXPECT_TRUE(rule.met(at));
}

// Counts step by one across the threshold, such as 499 and 500 words; durations in seconds step by
// a fraction, such as 3599.999 and 3600.0. The last argument turns each case's name into the
// test's name, so names must be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(AchievementRules, Threshold,
    ::testing::Values(ThresholdCase { "firstSilentTake", 1, [](Tally& t) { t.silentTakes = 0; },
                          [](Tally& t) { t.silentTakes = 1; } },
        ThresholdCase { "twoLanguages", 2, [](Tally& t) { t.languages = 1; }, [](Tally& t) { t.languages = 2; } },
        ThresholdCase { "fiveApps", 3, [](Tally& t) { t.apps = 4; }, [](Tally& t) { t.apps = 5; } },
        ThresholdCase {
            "fiveHundredWords", 4, [](Tally& t) { t.longestTake = 499; }, [](Tally& t) { t.longestTake = 500; } },
        ThresholdCase { "threeDays", 5, [](Tally& t) { t.longestRun = 2; }, [](Tally& t) { t.longestRun = 3; } },
        ThresholdCase { "sevenDays", 6, [](Tally& t) { t.longestRun = 6; }, [](Tally& t) { t.longestRun = 7; } },
        ThresholdCase { "thirtyDays", 7, [](Tally& t) { t.activeDays = 29; }, [](Tally& t) { t.activeDays = 30; } },
        ThresholdCase {
            "hundredSilentWords", 8, [](Tally& t) { t.silentWords = 99; }, [](Tally& t) { t.silentWords = 100; } },
        ThresholdCase {
            "hourInADay", 9, [](Tally& t) { t.busiestDay = 3599.999; }, [](Tally& t) { t.busiestDay = 3600.0; } },
        ThresholdCase { "tenHours", 10, [](Tally& t) { t.seconds = 35999.9; }, [](Tally& t) { t.seconds = 36000.0; } },
        ThresholdCase { "tenSilentMinutes", 11, [](Tally& t) { t.silentSeconds = 599.99; },
            [](Tally& t) { t.silentSeconds = 600.0; } },
        ThresholdCase {
            "hundredThousandWords", 12, [](Tally& t) { t.words = 99999; }, [](Tally& t) { t.words = 100000; } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Achievement, showsItsRuleAndComparesAllSixFields)
{
    const Achievement::Rule& parrot = Achievement::rules()[9];
    // Built from the rule alone, an achievement is locked and not new.
    const Achievement locked(parrot);
    EXPECT_EQ(locked.number, 10);
    EXPECT_EQ(locked.emoji, celebration::symbol(CelebrationEmoji::parrot));
    EXPECT_EQ(locked.title, QStringLiteral("Chatterbox"));
    EXPECT_TRUE(locked.isLocked);
    EXPECT_FALSE(locked.isNew);
    const Achievement fresh(parrot, false, true);
    EXPECT_NE(locked, fresh);
    // The third element equals the first, so the set holds two; this needs a hash that agrees with
    // the comparison.
    EXPECT_EQ(QSet<Achievement>({ locked, fresh, Achievement(parrot) }).size(), 2);
}

} // namespace
} // namespace veltrin
