// The achievements section's state over real earned badges in a store: the
// board's list and the count's texts, new marks kept until the next
// appearance, the layout setting, the accent, and the height hold with its
// ease (0.6 s on the continuous clock, then 0.35 s on media time), restarted
// by a new hold only.

#include "achievements/AchievementsSectionState.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "platform/ui/Appearance.hpp"
#include "store/Dataset.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/Finish.hpp"
#include "ui/Accent.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace veltrin {
namespace {

using testing::FakeClock;
using testing::finish;
using testing::ManualMediaClock;
using testing::UseFakeClock;

// The smallest tally that earns a badge: six words in four seconds, all of them silent. The tests
// expect it to unlock rule 1 and nothing else, so raising a number here can unlock further rules
// and break the sets they compare.
Tally silentTake()
{
    Tally tally;
    tally.seconds = 4;
    tally.words = 6;
    tally.longestTake = 6;
    tally.silentSeconds = 4;
    tally.silentWords = 6;
    tally.silentTakes = 1;
    tally.activeDays = 1;
    tally.longestRun = 1;
    tally.busiestDay = 4;
    return tally;
}

// Rules 10 and 12 as well.
Tally longHaul()
{
    // Starting from the silent take keeps rule 1 met, so this tally unlocks three badges in all,
    // the total the count test expects.
    Tally tally = silentTake();
    tally.seconds = 36000;
    tally.words = 100000;
    return tally;
}

// Counts a signal's emissions.
struct Spy {
    // Takes the signal as a member pointer, so one type can count the section's different signals
    // without arguments. Only emissions after construction count, so a test creates the spy just
    // before the change it watches.
    Spy(const AchievementsSectionState* sender, void (AchievementsSectionState::*signal)())
    {
        QObject::connect(sender, signal, [this] { ++count; });
    }
    int count = 0;
};

// Reduces the list to the rule numbers marked new, so a test can compare a set and does not depend
// on the board's order.
QSet<int> newOnes(const QList<Achievement>& list)
{
    QSet<int> numbers;
    for (const Achievement& a : list) {
        if (a.isNew)
            numbers.insert(a.number);
    }
    return numbers;
}

// Members are built from top to bottom and destroyed in reverse, and the order matters: the
// section comes last because it refers to the defaults, the appearance and the badges, and so it
// goes first.
struct SectionTest : ::testing::Test {
    SectionTest()
    {
        // Pins the light appearance, so the colours the accent test expects do not depend on the
        // machine it runs on.
        appearance.setChoice(false);
        section.setModel(&badges);
    }

    ~SectionTest() override
    {
        // Runs while all members still exist. The first drain lets queued work reach its wait, two
        // seconds is longer than the 0.6 s hold, and the second drain runs what the clock has
        // woken.
        testing::drainEvents();
        clock.advance(std::chrono::seconds(2));
        testing::drainEvents();
    }

    void advance(double seconds)
    {
        // Work queued by the previous call has to start waiting before time moves. Otherwise its
        // wait would begin after the step and end too late.
        testing::drainEvents();
        clock.advance(std::chrono::duration_cast<FakeClock::Duration>(std::chrono::duration<double>(seconds)));
        testing::drainEvents();
    }

    // Replaces what the badges' callback returns, then runs one check to its end. The assertion
    // leaves only this helper when it fails, so the calling test still goes on.
    void earn(const Tally& tally)
    {
        answer = tally;
        ASSERT_TRUE(finish(badges.check(false)));
    }

    // Comes first because the store and the defaults file live in it; the directory is then
    // removed after both are gone.
    QTemporaryDir folder;
    Dataset store { folder.path() };
    // Declared before the badges, whose callback reads it through the fixture at each call. It
    // starts as an empty tally, not as no value.
    std::optional<Tally> answer = Tally {};
    Achievements badges { store.container(),
        [this](const QString&, const QString&, std::stop_token) { return answer; } };
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    // Media time stands still at 30, which is why the ease in the height test starts at 30 and is
    // sampled from there.
    ManualMediaClock media { 30 };
    FakeClock clock;
    UseFakeClock useClock { clock };
    platform::Appearance appearance;
    AchievementsSectionState section { defaults, appearance };
};

TEST_F(SectionTest, countsTheUnlockedRulesAndLocksEveryCardOfANewUser)
{
    section.appear();
    const QList<Achievement> list = section.achievements();
    ASSERT_EQ(list.size(), 12);
    EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](const Achievement& a) { return a.isLocked; }));
    EXPECT_EQ(list[6].number, 7);
    EXPECT_EQ(section.unlocked(), 0);
    // The text begins with a space because it follows a number shown separately; the label below
    // is the whole phrase.
    EXPECT_EQ(section.countText(), QStringLiteral(" of 12 unlocked"));
    EXPECT_EQ(section.countLabel(), QStringLiteral("0 of 12 unlocked"));

    Spy changed(&section, &AchievementsSectionState::achievementsChanged);
    earn(longHaul());
    EXPECT_GE(changed.count, 1);
    EXPECT_EQ(section.unlocked(), 3);
    EXPECT_EQ(section.countLabel(), QStringLiteral("3 of 12 unlocked"));
    // The list runs in rule order from index 0, so index 9 is rule 10, one of the two that the
    // long haul adds.
    EXPECT_FALSE(section.achievements()[9].isLocked);
}

TEST_F(SectionTest, marksUnseenBadgesNewUntilTheNextAppearanceAndReviewsThemAtOnce)
{
    earn(silentTake());
    EXPECT_EQ(badges.unseen(), QSet<int> { 1 });
    // Not on screen yet: nothing is reviewed.
    EXPECT_EQ(newOnes(section.achievements()), QSet<int> {});

    section.appear();
    EXPECT_EQ(newOnes(section.achievements()), QSet<int> { 1 });
    // Appearing clears the store's unseen set but keeps the section's own marks, so the badge
    // still shows as new.
    EXPECT_TRUE(badges.unseen().isEmpty());

    // Earned while shown: unlocked and new at once, reviewed at once.
    earn(longHaul());
    // Rule 1 keeps its mark from the appearance while 10 and 12 join it: marks add up until the
    // section appears again.
    EXPECT_EQ(newOnes(section.achievements()), (QSet<int> { 1, 10, 12 }));
    EXPECT_TRUE(badges.unseen().isEmpty());
    EXPECT_FALSE(section.achievements()[11].isLocked);

    section.appear();
    EXPECT_EQ(newOnes(section.achievements()), QSet<int> {});
}

TEST_F(SectionTest, keepsTheLayoutInTheSettingAndReadsAnythingElseAsGrid)
{
    // Not a layout name. The setting is written before the state is built, so this covers the
    // reading at construction.
    defaults.set(QStringLiteral("achievementsLayout"), QStringLiteral("tiles"));
    AchievementsSectionState other(defaults, appearance);
    EXPECT_EQ(other.layout(), AchievementsLayout::grid);
    EXPECT_EQ(other.layoutName(), QStringLiteral("grid"));

    Spy changed(&other, &AchievementsSectionState::layoutChanged);
    // Grid is already the layout in use, though the stored text says otherwise, so picking it
    // sends no signal and starts no hold.
    other.pick(QStringLiteral("grid"));
    EXPECT_EQ(changed.count, 0);
    EXPECT_FALSE(other.isHolding());
    other.pick(QStringLiteral("showcase"));
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(defaults.string(QStringLiteral("achievementsLayout")), QStringLiteral("showcase"));
    EXPECT_EQ(AchievementsSectionState(defaults, appearance).layout(), AchievementsLayout::showcase);
}

TEST_F(SectionTest, takesTheAccentFromItsSettingInTheCurrentAppearance)
{
    // Nothing is stored yet, so this is the default accent.
    EXPECT_EQ(section.accent(), accent::color(Accent::pink, false));
    Spy changed(&section, &AchievementsSectionState::accentChanged);
    defaults.set(QStringLiteral("accent"), QStringLiteral("Jade"));
    EXPECT_EQ(changed.count, 1);
    EXPECT_EQ(section.accent(), QColor(0, 135, 90));
    appearance.setChoice(true);
    defaults.set(QStringLiteral("accent"), QStringLiteral("Purple"));
    EXPECT_EQ(section.accent(), accent::color(Accent::purple, true));
}

TEST_F(SectionTest, holdsItsHeightFor06SecondsThenEasesOver035Seconds)
{
    // The height must be known before the pick, because the pick captures it as the height to
    // hold.
    section.setHeight(520);
    section.pick(AchievementsLayout::showcase);
    ASSERT_EQ(section.held(), 520);
    EXPECT_EQ(section.floorAt(30), 520);
    section.setHeight(280); // the showcase's natural height
    advance(0.59);
    EXPECT_TRUE(section.isHolding());
    advance(0.01);
    EXPECT_FALSE(section.isHolding());
    ASSERT_TRUE(section.isEasing());
    EXPECT_EQ(section.floorAt(30), 520);
    // The ease runs from 520 to 280, so half of the 240 points are gone at half time: 520 - 120 =
    // 400.
    EXPECT_NEAR(section.floorAt(30 + 0.175), 400, 1e-6); // halfway along the symmetric curve
    // A straight line would have lost 240 / 7, about 34 points, by now; the curve has lost fewer
    // than 10.
    EXPECT_GT(section.floorAt(30 + 0.05), 510); // eases in
    // Zero means no floor, so the natural height takes over. Media time never moves in this test,
    // so it is asking for the floor at the end time that finishes the ease.
    EXPECT_EQ(section.floorAt(30 + 0.35), 0);
    EXPECT_FALSE(section.isEasing());

    // Back to the grid: no hold.
    section.pick(AchievementsLayout::grid);
    EXPECT_FALSE(section.isHolding());
}

TEST_F(SectionTest, restartsTheWaitOnlyForANewHoldAndHoldsNothingWithoutMotion)
{
    section.setHeight(500);
    section.pick(AchievementsLayout::showcase);
    advance(0.3);
    section.pick(AchievementsLayout::grid);
    section.pick(AchievementsLayout::showcase); // the same height: the wait goes on
    // 0.3 + 0.3 reaches the 0.6 s of the first pick. Had the second pick restarted the wait, the
    // hold would last until 0.9 s.
    advance(0.3);
    EXPECT_FALSE(section.isHolding());

    section.pick(AchievementsLayout::grid);
    section.pick(AchievementsLayout::showcase);
    advance(0.3);
    section.pick(AchievementsLayout::grid);
    // A different height reported before the pick makes the hold a new one, so the wait starts
    // over and needs both 0.3 s steps that follow.
    section.setHeight(640);
    section.pick(AchievementsLayout::showcase); // a new hold
    EXPECT_EQ(section.held(), 640);
    advance(0.3);
    EXPECT_TRUE(section.isHolding());
    advance(0.3);
    EXPECT_FALSE(section.isHolding());

    // Set by name through Qt's property system, the way QML binds it. From here a pick changes the
    // layout without a hold, and the floor stays 0.
    section.setProperty("reduceMotion", true);
    section.pick(AchievementsLayout::grid);
    section.pick(AchievementsLayout::showcase);
    EXPECT_FALSE(section.isHolding());
    EXPECT_EQ(section.floorAt(31), 0);
}

} // namespace
} // namespace veltrin
