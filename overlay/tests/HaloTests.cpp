// The halo on virtual time: the phase, the level bars, the timelines of a
// celebration and an offer as the light's pose targets and the offer's
// state, a stale halo, reduced motion.

#include "dictation/Dictation.hpp"
#include "overlay/NotchHalo.hpp"
#include "overlay/light/NotchLight.hpp"
#include "overlay/light/tests/ManualFrameClock.hpp"
#include "overlay/light/tests/ManualTicks.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <cmath>

using namespace veltrin;
using veltrin::testing::drainEvents;

namespace {

const QSizeF notch(185, 24);

struct HaloTest : ::testing::Test {
    // Take 1 is also the default of `make`; a halo moves the light only while their takes agree.
    HaloTest() { light.reset(1); }

    std::unique_ptr<NotchHalo> make(int take = 1)
    {
        // A test sets the dictation, offer or cross before calling this, and so decides what the
        // halo finds when it is made. The drain afterwards runs whatever the halo queued for the
        // event loop.
        auto halo = std::make_unique<NotchHalo>(take, notch,
            NotchHalo::Services { dictation, offer, cancelling, light, ticks, clock, [] { return QColor(255, 45, 85); },
                [this] { return reduceMotion; } });
        drainEvents();
        return halo;
    }

    // Both clocks move by `seconds` in 10 ms steps.
    void pass(double seconds)
    {
        // Rounded, because a product such as 0.29 * 100 comes out just under 29 and a plain cast
        // would lose a step.
        for (int i = 0, steps = int(std::lround(seconds * 100)); i < steps; ++i) {
            // Media time moves first, so whatever the second clock wakes already reads the new
            // time. The tick comes last, after the woken work has run.
            media.advance(0.01);
            clock.advance(std::chrono::milliseconds(10));
            drainEvents();
            ticks.fire(media.now());
        }
    }

    DictationCompletion::Badge badge() const { return { u"🔥"_qs, u"On a roll"_qs, u"Seven days"_qs, media.now() }; }

    veltrin::testing::ManualMediaClock media { 500 };
    veltrin::testing::FakeClock clock;
    veltrin::testing::ManualTicks ticks;
    // Never put in a window here, so nothing is drawn: the tests read the targets the light holds
    // in its pose.
    NotchLight light { [](QQuickWindow&) { return std::make_unique<veltrin::testing::ManualFrameClock>(); }, clock };
    Dictation dictation;
    NotchOffer offer;
    NotchCancel cancelling;
    bool reduceMotion = false;
};

// ---- Derived values

struct PhaseCase {
    bool celebration, offer, closing, recording, processing;
    std::optional<DictationCompletion> completion;
    NotchHalo::Phase phase;
};

// The cases go from the strongest rule down. A celebration wins over an offer, an offer over
// recording, and recording over a finished text; a pasted text has no phase of its own. One halo
// serves all cases, so its phase has to follow each change.
TEST_F(HaloTest, thePhaseIsTheFirstRuleThatHolds)
{
    using P = NotchHalo::Phase;
    const PhaseCase cases[] = {
        { true, true, false, true, false, std::nullopt, P::unlocked },
        { false, true, false, true, false, std::nullopt, P::offered },
        { false, true, true, false, true, std::nullopt, P::closingOffer },
        { false, false, false, true, false, DictationCompletion::copied, P::active },
        { false, false, false, false, true, std::nullopt, P::active },
        { false, false, false, false, false, DictationCompletion::copied, P::completed },
        { false, false, false, false, false, DictationCompletion::pasted, P::idle },
        { false, false, false, false, false, std::nullopt, P::idle },
    };
    const auto halo = make();
    for (const PhaseCase& c : cases) {
        // Each case sets all the inputs again, so nothing left by the case before can decide the
        // phase.
        dictation.setCelebration(c.celebration ? std::optional(badge()) : std::nullopt);
        if (c.offer)
            offer.present(NotchOfferContent::personalModel(), media.now());
        else
            offer.dismiss();
        // Comes after `present`, since an offer has to be up before it can begin to close.
        if (c.closing)
            offer.beginDismissal();
        dictation.setRecording(c.recording);
        dictation.setProcessing(c.processing);
        dictation.setCompletion(c.completion);
        EXPECT_EQ(halo->phase(), c.phase) << int(c.phase);
    }
}

struct LevelsCase {
    const char* name;
    QList<double> bands;
    double level;
    bool ready;
    QList<double> levels;
};

TEST_F(HaloTest, theLoudestGroupReachesTheLevelOnceTheMeterIsOpen)
{
    // Each band is divided by the loudest and multiplied by the level: 0.2 / 0.8 * 0.5 = 0.125,
    // 0.4 / 0.8 * 0.5 = 0.25, and the loudest gives 0.5 itself. The divisor is at least 0.001, so
    // silence gives 0 instead of a division by zero.
    const LevelsCase cases[] = {
        { "proportions kept", { 0.2, 0.4, 0.8 }, 0.5, true, { 0.125, 0.25, 0.5 } },
        { "all silent: the divisor is 0.001", { 0, 0, 0 }, 0.5, true, { 0, 0, 0 } },
        { "no bands", {}, 0.5, true, { 0, 0, 0 } },
        { "not ready: not listening", { 0.2, 0.4, 0.8 }, 0.5, false, { 0, 0, 0 } },
    };
    dictation.setRecording(true);
    const auto halo = make();
    EXPECT_EQ(halo->levels(), QList<double>({ 0, 0, 0 })) << "before the meter opens";
    // By 0.31 s of recording the meter has opened; until then the levels are 0 whatever the bands
    // say.
    pass(0.31);
    ASSERT_TRUE(halo->opened());
    for (const LevelsCase& c : cases) {
        dictation.setBands(c.bands);
        dictation.setLevel(c.level);
        dictation.setReady(c.ready);
        const QList<double> levels = halo->levels();
        ASSERT_EQ(levels.size(), 3) << c.name;
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(levels[i], c.levels[i], 1e-12) << c.name;
    }
    // The last case left the dictation not ready. Ready again and with sound, only the badge can
    // be what silences the levels.
    dictation.setReady(true);
    dictation.setBands({ 0.2, 0.4, 0.8 });
    dictation.setCelebration(badge());
    EXPECT_FALSE(halo->listening()) << "a badge";
    EXPECT_EQ(halo->levels(), QList<double>({ 0, 0, 0 }));
}

TEST_F(HaloTest, anActiveFlickerRetractsWithoutOpeningTheMeter)
{
    dictation.setRecording(true);
    const auto halo = make();
    EXPECT_EQ(light.pose().expansion, 1);
    // Recording stops before the meter opens. The 0.3 s that follow go past the moment at which it
    // would have, so an opening still pending has to be dropped.
    pass(0.2);
    dictation.setRecording(false);
    drainEvents();
    pass(0.3);
    EXPECT_FALSE(halo->opened());
    EXPECT_EQ(light.pose().expansion, 0);
    EXPECT_EQ(light.pose().borderOpacity, 0);
}

// ---- Timelines

struct Moment {
    double at; // seconds after `began`
    double chin, glint, borderOpacity;
    bool interactive, visible;
};

void expectMoments(HaloTest& test, const std::vector<Moment>& moments, bool offer)
{
    double now = 0;
    for (const Moment& m : moments) {
        // The rows give times from the start, so only the difference is passed; they must be in
        // rising order.
        test.pass(m.at - now);
        now = m.at;
        const NotchPose pose = test.light.pose();
        EXPECT_EQ(pose.chin, m.chin) << m.at;
        EXPECT_EQ(pose.glint, m.glint) << m.at;
        EXPECT_EQ(pose.borderOpacity, m.borderOpacity) << m.at;
        EXPECT_EQ(pose.expansion, 0) << m.at;
        if (offer) {
            EXPECT_EQ(test.offer.interactive(), m.interactive) << m.at;
            EXPECT_EQ(test.offer.isVisible(), m.visible) << m.at;
        }
    }
}

TEST_F(HaloTest, aCelebrationOpensShinesTwiceAndFolds)
{
    dictation.setCelebration(badge());
    const auto halo = make();
    // Rows stand 30 ms, three clock steps, from the change they are about. Each sweep lasts 0.8 s
    // with 0.3 s between them: 1.17 to 1.97, then 2.27 to 3.07.
    expectMoments(*this,
        {
            { 0.53, 0, 0, 1, false, false }, { 0.59, 1, 0, 1, false, false }, // chin at 0.56
            { 1.14, 1, 0, 1, false, false }, { 1.20, 1, 1, 1, false, false }, // first sweep 1.17 – 1.97
            { 2.00, 1, 0, 1, false, false }, { 2.30, 1, 1, 1, false, false }, // second sweep 2.27 – 3.07
            { 3.10, 1, 0, 1, false, false }, { 4.15, 1, 0, 1, false, false },
            { 4.21, 0, 0, 0, false, false }, // fold at 4.18
        },
        false);
    // The bracket is the fold at 4.18 s; the 0.42 before it and the 0.1 after it make 4.70 s in
    // all.
    EXPECT_EQ(NotchHalo::celebrating, 0.42 + (0.42 + 0.56 + 3.2) + 0.1);
}

TEST_F(HaloTest, anOfferOpensBecomesInteractiveAndClosesAfterItsCountdown)
{
    offer.present(NotchOfferContent::update(u"2.4.1"_qs), media.now());
    const auto halo = make();
    // The offer takes clicks from 0.98 s, 0.42 after the chin opens at 0.56. It stops taking them
    // when closing begins at 4.18 but stays visible for another 0.42 s, until 4.60.
    expectMoments(*this,
        {
            { 0.53, 0, 0, 1, false, true }, { 0.59, 1, 0, 1, false, true }, { 0.95, 1, 0, 1, false, true },
            { 1.01, 1, 0, 1, true, true }, // out at 0.98
            { 1.20, 1, 1, 1, true, true }, // shine 1.17 – 1.97
            { 2.00, 1, 0, 1, true, true }, { 2.30, 1, 1, 1, true, true }, { 3.10, 1, 0, 1, true, true },
            { 4.15, 1, 0, 1, true, true }, { 4.25, 0, 0, 0, false, true }, // closing from 4.18
            { 4.65, 0, 0, 0, false, false }, // dismissed at 4.60
        },
        true);
}

TEST_F(HaloTest, aHoveredOfferStaysAsLongAsThePointerRests)
{
    offer.present(NotchOfferContent::update(u"2.4.1"_qs), media.now());
    const auto halo = make();
    pass(1.5);
    offer.setHovered(true);
    pass(2.0);
    offer.setHovered(false);
    // 3.5 s have passed, so this leads to 6.15 s, just before the usual closing at 4.18 moved on
    // by the 2 s of hovering. The next 0.1 s goes past 6.18.
    pass(4.15 + 2.0 - 3.5);
    EXPECT_TRUE(offer.interactive()) << "2 s later than untouched";
    pass(0.1);
    EXPECT_TRUE(offer.isClosing());
}

// 1.20 and 2.30 s lie inside the two sweeps of an ordinary celebration, where the glint would be
// 1; here it stays 0 while the chin opens and folds at the usual times.
TEST_F(HaloTest, underReducedMotionNothingShinesButTheChinKeepsItsSchedule)
{
    reduceMotion = true;
    dictation.setCelebration(badge());
    const auto halo = make();
    expectMoments(*this,
        {
            { 0.59, 1, 0, 1, false, false },
            { 1.20, 1, 0, 1, false, false },
            { 2.30, 1, 0, 1, false, false },
            { 4.15, 1, 0, 1, false, false },
            { 4.21, 0, 0, 0, false, false },
        },
        false);
}

TEST_F(HaloTest, aStaleHaloMovesNothing)
{
    dictation.setCelebration(badge());
    const auto halo = make();
    light.reset(2);
    const NotchPose before = light.pose();
    // Goes past the chin's opening at 0.56 and the first sweep at 1.17, both of which the halo of
    // take 1 must now leave out. Folding the chin by a direct call must have no effect either.
    pass(1.3);
    EXPECT_EQ(light.pose(), before);
    halo->foldChin();
    EXPECT_EQ(light.pose(), before);
}

} // namespace

namespace veltrin {
// Stands in the type's own namespace, because GoogleTest finds it through argument-dependent
// lookup and would miss it in the unnamed one.
void PrintTo(const NotchLight::CrossLook& look, std::ostream* os)
{
    *os << "{hovered " << look.hovered << ", pressed " << look.pressed << ", animated " << look.animated << "}";
}
} // namespace veltrin

namespace {

struct FirstCrossCase {
    const char* name;
    bool hovered, pressed; // the cross when the halo is made
};

// The cross the halo finds at its making is set at once; every later change
// of hover or press moves there.
TEST_F(HaloTest, theFirstCrossIsSetAtOnceAndLaterOnesMove)
{
    using Look = NotchLight::CrossLook;
    const FirstCrossCase cases[] = {
        { "resting", false, false },
        { "already hovered", true, false },
        { "already held down", true, true },
    };
    for (const FirstCrossCase& c : cases) {
        // Starts the light afresh for each case; the halo of the case before is already gone by
        // then.
        light.reset(1);
        cancelling.setHovered(c.hovered);
        cancelling.setPressed(c.pressed);
        const auto halo = make();
        EXPECT_EQ(light.crossLook(), (Look { c.hovered, c.pressed, false })) << c.name;
        // Hover is always flipped, so even the resting case, where releasing the press changes
        // nothing, has a change that must move.
        cancelling.setPressed(false);
        cancelling.setHovered(!c.hovered);
        EXPECT_EQ(light.crossLook(), (Look { !c.hovered, false, true })) << c.name;
    }
}

TEST_F(HaloTest, chinAndGlintFollowTheLight)
{
    offer.present(NotchOfferContent::personalModel(), media.now());
    const auto halo = make();
    // The chin has been open since 0.56 s and the first sweep, from 1.17 to 1.97, is under way, so
    // the chin is checked for its full value and the glint only for being above 0.
    pass(1.3);
    EXPECT_EQ(halo->chin(), 1);
    EXPECT_GT(halo->glint(), 0);
    EXPECT_EQ(halo->layout(), NotchLayout(notch, QString(), std::nullopt, NotchOfferContent::personalModel()));
}

} // namespace
