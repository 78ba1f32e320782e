// The reveal's page model on virtual time: which screens a report gives, the
// footer, the strip's bars and their fills, the dwell that lets a screen
// rest, reduced motion and the accessibility texts.

#include "onboarding/controls/Feedback.hpp"
#include "personal/reveal/NumberScreen.hpp"
#include "personal/reveal/PersonalIntro.hpp"
#include "personal/reveal/TakesScreen.hpp"
#include "personal/reveal/WordsScreen.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/SoundFile.hpp"
#include "platform/ui/Haptics.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace veltrin;
using namespace std::chrono_literals;

namespace {

using Screen = PersonalIntro::Screen;

// The fix covers characters 7 to 11 of the sentence, the end excluded, which is "cats". With a fix
// and two words the report yields the takes, words and number screens.
ModelReport full()
{
    return { 0.052, 0.031, { { QStringLiteral("I like cats so much"), { { 7, 11, QStringLiteral("hats") } } } },
        { { QStringLiteral("jira"), QStringLiteral("Jira"), 3 },
            { QStringLiteral("kube"), QStringLiteral("Kube"), 2 } } };
}

// Examples without fixes and no vocabulary: the number screen alone.
ModelReport numberOnly()
{
    return { 0.052, 0.031, { { QStringLiteral("nothing changed here"), {} } }, {} };
}

class Intro : public ::testing::Test {
protected:
    // The three callbacks do nothing but count, so a test can tell accepting, declining and
    // viewing apart.
    std::unique_ptr<PersonalIntro> make(ModelReport report)
    {
        return std::make_unique<PersonalIntro>(std::move(report),
            PersonalIntro::Services { feedback, clock, platform::Defaults::standard(), [this] { ++accepted; },
                [this] { ++declined; }, [this] { ++viewed; } });
    }

    // Lets the dwell's sleep and its end run.
    void pass(std::chrono::milliseconds time)
    {
        veltrin::testing::drainEvents(); // a dwell just started goes to sleep first
        clock.advance(time);
        veltrin::testing::drainEvents();
    }

    // Declared first, so it is set up before the other members and taken down after them.
    veltrin::testing::TemporaryHome home; // the defaults the accent is read from
    veltrin::testing::FakeClock clock;
    platform::RecordingHaptics haptics;
    platform::SoundFile silence { QString() };
    // Built from the two members above, so it must stay below them.
    Feedback feedback { haptics, silence };
    int accepted = 0;
    int declined = 0;
    int viewed = 0;
};

// On the first two screens primary() moves on, on the third it accepts, and each of these gives a
// tap, hence 3. The current bar is 42 wide, the others 12.
TEST_F(Intro, aFullReportGivesThreeScreensEndingInUpgradeAndNotNow)
{
    auto intro = make(full());
    ASSERT_EQ(intro->list(), (std::vector<Screen> { Screen::takes, Screen::words, Screen::number }));
    EXPECT_EQ(intro->barWidths(), (QList<double> { 42, 12, 12 }));
    EXPECT_EQ(intro->buttonLabel(), QStringLiteral("Continue"));
    EXPECT_TRUE(intro->returnPresses());
    EXPECT_FALSE(intro->last());
    intro->appeared();
    EXPECT_EQ(viewed, 1);
    intro->primary();
    EXPECT_TRUE(intro->wordsShown());
    intro->primary();
    EXPECT_TRUE(intro->numberShown());
    EXPECT_TRUE(intro->last());
    EXPECT_EQ(intro->buttonLabel(), QStringLiteral("Upgrade"));
    EXPECT_FALSE(intro->returnPresses());
    EXPECT_EQ(intro->barWidths(), (QList<double> { 12, 12, 42 }));
    EXPECT_EQ(accepted, 0);
    intro->primary();
    EXPECT_EQ(accepted, 1);
    EXPECT_EQ(haptics.taps, 3);
    intro->notNow();
    EXPECT_EQ(declined, 1);
    EXPECT_EQ(haptics.taps, 3) << "\"Not now\" has no tap";
}

// The single screen is also the last, so it offers Upgrade without a step before it, and Return
// does not press it.
TEST_F(Intro, aReportWithoutTakesOrWordsIsTheNumberScreenAloneAndLastAtOnce)
{
    auto intro = make(numberOnly());
    EXPECT_EQ(intro->list(), (std::vector<Screen> { Screen::number }));
    EXPECT_EQ(intro->count(), 1);
    EXPECT_FALSE(intro->takes());
    EXPECT_FALSE(intro->words());
    EXPECT_TRUE(intro->last());
    EXPECT_EQ(intro->buttonLabel(), QStringLiteral("Upgrade"));
    EXPECT_FALSE(intro->returnPresses());
    EXPECT_EQ(intro->barNames(), QStringList { QStringLiteral("Screen 1 of 1") });
}

TEST_F(Intro, theCurrentBarDoesNothingAndAnEarlierOneRestartsItsScreen)
{
    auto intro = make(full());
    intro->appeared();
    pass(2s);
    // The fake clock has moved by 2 s; tick() brings t up to it.
    intro->tick();
    EXPECT_EQ(intro->t(), 2);
    QSignalSpy moved(intro.get(), &PersonalIntro::atChanged);
    intro->press(0);
    EXPECT_EQ(haptics.taps, 0);
    EXPECT_EQ(moved.count(), 0);
    EXPECT_EQ(intro->t(), 2) << "the clock goes on";

    intro->primary();
    pass(3s);
    intro->tick();
    EXPECT_EQ(intro->t(), 3);
    // The passed screen is full, the words screen stands at 3 s of its 6 s, so 0.5, and the one
    // ahead is empty.
    EXPECT_EQ(intro->fills(), (QList<double> { 1, 0.5, 0 }));
    intro->press(0);
    EXPECT_EQ(intro->at(), 0);
    EXPECT_EQ(intro->t(), 0);
    EXPECT_EQ(intro->takes()->t(), 0) << "the takes screen starts again";
    EXPECT_EQ(intro->fills(), (QList<double> { 0, 0, 0 }));
    // One tap from primary() and one from press(0); pressing the current bar gave none.
    EXPECT_EQ(haptics.taps, 2);
    // Indices outside the strip are ignored.
    intro->press(7);
    intro->press(-1);
    EXPECT_EQ(intro->at(), 0);
}

TEST_F(Intro, numberAndWordsRestAfterTheirDwellAndTakesNever)
{
    auto intro = make(full());
    intro->appeared();
    pass(20s);
    EXPECT_FALSE(intro->resting()) << "the takes screen cycles on";
    EXPECT_TRUE(intro->frames());

    intro->primary();
    pass(6s);
    EXPECT_FALSE(intro->resting());
    pass(100ms);
    EXPECT_TRUE(intro->resting());
    EXPECT_FALSE(intro->frames());

    intro->primary();
    EXPECT_FALSE(intro->resting()) << "a new screen runs its clock again";
    pass(5s);
    EXPECT_FALSE(intro->resting());
    pass(100ms);
    EXPECT_TRUE(intro->resting());
}

// Seven seconds after the words screen began, its dwell would have ended. Leaving by a bar or by
// disappeared() must call it off, or it would put the wrong screen to rest.
TEST_F(Intro, leavingBeforeTheDwellKeepsItFromResting)
{
    auto intro = make(full());
    intro->appeared();
    intro->primary();
    pass(3s);
    intro->press(0);
    pass(4s); // past the words screen's dwell, had it gone on
    EXPECT_FALSE(intro->resting());

    auto alone = make(numberOnly());
    alone->appeared();
    pass(2s);
    alone->disappeared();
    pass(10s);
    EXPECT_FALSE(alone->resting());
    EXPECT_FALSE(alone->frames());
    // No sleeper may remain from either page: the first is back on the takes screen, the second
    // has disappeared.
    EXPECT_EQ(clock.sleepers(), 0);
}

// The screens get the settled time at once, yet the dwell still runs on the clock, so the number
// screen comes to rest after 5.1 s as it does with motion.
TEST_F(Intro, reducedMotionStandsEveryScreenInItsFinalStateAndTicksSlowly)
{
    auto intro = make(full());
    intro->setReduceMotion(true);
    intro->appeared();
    EXPECT_FALSE(intro->frames());
    EXPECT_TRUE(intro->slowTicks());
    EXPECT_FALSE(intro->animated());
    EXPECT_TRUE(intro->takes()->still());
    EXPECT_EQ(intro->fills(), (QList<double> { 1, 0, 0 }));
    intro->primary();
    EXPECT_EQ(intro->words()->t(), PersonalIntro::settled);
    intro->primary();
    EXPECT_EQ(intro->number()->t(), PersonalIntro::settled);
    pass(5100ms);
    EXPECT_TRUE(intro->resting());
    EXPECT_FALSE(intro->slowTicks());

    // With motion back on, tick() gives the screen a running time below settled, while the fills
    // stay full because the dwell is over.
    intro->setReduceMotion(false);
    intro->tick();
    EXPECT_LT(intro->number()->t(), PersonalIntro::settled);
    EXPECT_EQ(intro->fills(), (QList<double> { 1, 1, 1 }));
}

TEST_F(Intro, theStripTellsWhereTheUserIs)
{
    auto intro = make(full());
    EXPECT_EQ(intro->barNames(),
        (QStringList {
            QStringLiteral("Screen 1 of 3"), QStringLiteral("Screen 2 of 3"), QStringLiteral("Screen 3 of 3") }));
    EXPECT_EQ(intro->progressValue(), QStringLiteral("Screen 1 of 3"));
    EXPECT_EQ(intro->selected(), (QList<bool> { true, false, false }));
    // A later bar can be pressed directly, without going through the screen between.
    intro->press(2);
    EXPECT_EQ(intro->progressValue(), QStringLiteral("Screen 3 of 3"));
    EXPECT_EQ(intro->selected(), (QList<bool> { false, false, true }));
}

TEST_F(Intro, theInkFollowsTheAppearanceAndTheAccent)
{
    platform::Defaults& defaults = platform::Defaults::standard();
    // With no accent stored the page uses its fallback, which the test expects to differ from
    // jade.
    defaults.remove(QStringLiteral("accent"));
    auto intro = make(full());
    QSignalSpy recoloured(intro.get(), &PersonalIntro::inkChanged);
    const QColor pink = intro->accent();
    intro->setDark(true);
    EXPECT_EQ(recoloured.count(), 1);
    EXPECT_TRUE(intro->number()->ink().dark);
    // Setting the same appearance again is no change and must not signal.
    intro->setDark(true);
    EXPECT_EQ(recoloured.count(), 1);
    // A newly stored accent reaches the living page without a further call, with one signal, and
    // its screens' inks follow.
    defaults.set(QStringLiteral("accent"), QStringLiteral("Jade"));
    EXPECT_EQ(recoloured.count(), 2);
    EXPECT_NE(intro->accent(), pink);
    EXPECT_EQ(intro->takes()->ink().scene.accent, intro->accent());
}

} // namespace
