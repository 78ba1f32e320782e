/*
 * Runs the stage that holds the three scenes through its updates and checks which scene exists,
 * which is seen, and whether it waits, is driven by frames or plays from samples. An update makes
 * the selected scene at once and leaves the others to later turns of the event loop, so draining
 * events is part of many tests. Two clocks are set by hand: the media clock moves the stories, the
 * other one times the warm-up, which samples the scenes in passes. A scene plays only in a visible
 * window and waits until then.
 */
#include "onboarding/FeatureStage.hpp"
#include "onboarding/SpeedScene.hpp"
#include "onboarding/tests/Renders.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "platform/ui/Appearance.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "ui/OKLab.hpp"

#include <QQuickItem>
#include <QQuickWindow>

#include <gmock/gmock.h>

using namespace veltrin;
using namespace std::chrono_literals;
using K = SceneKey::Kind;
using veltrin::testing::drainEvents;
using veltrin::testing::FakeClock;
using veltrin::testing::ManualMediaClock;
using veltrin::testing::UseFakeClock;
using veltrin::testing::waitUntil;

namespace {

const QColor pink = srgb(0xFF2D55);

// The order of the members matters: the clocks are in place before the stage is made, and the
// stage comes after the window and the appearance it uses.
struct Stage : ::testing::Test {
    ManualMediaClock media { 10.0 };
    FakeClock clock;
    UseFakeClock useClock { clock };
    QQuickWindow window;
    platform::Appearance appearance;
    std::unique_ptr<FeatureStage> stage = std::make_unique<FeatureStage>(appearance);

    Stage()
    {
        // Starts in light, so that a later setChoice(true) is a real change.
        appearance.setChoice(false);
        window.resize(272, 280);
        stage->setSize(OnboardingSceneView::sceneSize);
        stage->setParentItem(window.contentItem());
    }
    // The stage goes first, while the window that shows it and the clocks still exist.
    ~Stage() override { stage.reset(); }

    void showWindow()
    {
        window.show();
        // Exposure arrives through the event loop, so it has to be waited for. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        ASSERT_TRUE(waitUntil([&] { return window.isExposed(); }));
        drainEvents();
    }
    // Scene i, made by the turns after the first show() when it was not selected.
    FeatureScene& scene(std::size_t i)
    {
        // Asking for a scene can therefore run pending work. A test of what exists before the
        // later turns has to read scenes() directly. Before the first show() the list is empty and
        // at() throws.
        if (!stage->scenes().at(i))
            drainEvents();
        return *stage->scenes().at(i);
    }
    int sampledCount()
    {
        int n = 0;
        // Scenes not made yet count as not sampled; unlike scene(), this makes none.
        for (const auto& s : stage->scenes())
            n += s && s->isSampled();
        return n;
    }
    // One pass of the warm-up: 0.3 s on the continuous clock.
    void warmPass()
    {
        clock.advance(300ms);
        drainEvents();
    }
};

TEST_F(Stage, theFirstUpdateMakesTheSelectedSceneAndTheOthersOnLaterTurns)
{
    for (const int selected : { 0, 1, 2 }) {
        // A new stage each round, because only a stage's first update makes its scenes in this
        // way.
        stage = std::make_unique<FeatureStage>(appearance);
        // The arguments are the selection, whether to play, the accent, the keys and whether
        // motion is reduced. Without playing, each scene goes straight to its final picture, as
        // the loop below checks.
        stage->show(selected, false, pink, {}, false);
        ASSERT_EQ(stage->scenes().size(), 3u);
        // Reads scenes() itself, since scene(i) would drain the events and make the ones that must
        // still be null.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(stage->scenes()[std::size_t(i)] != nullptr, i == selected) << selected << " " << i;
        EXPECT_FALSE(stage->isBuilt());
        drainEvents();
        ASSERT_TRUE(stage->isBuilt());
        // In the stack's order, whichever came first.
        ASSERT_EQ(stage->canvas().sublayers().front()->sublayers().size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(stage->canvas().sublayers().front()->sublayers()[i].get(), &scene(i));
            EXPECT_EQ(scene(i).opacity(), int(i) == selected ? 1 : 0);
            EXPECT_EQ(scene(i).shown(), scene(i).settle());
            EXPECT_EQ(scene(i).value(u"contentsScale").toDouble(), 2.0);
        }
    }
}

TEST_F(Stage, aSceneMadeOnALaterTurnDrawsAsOneMadeFirst)
{
    const auto drawn = [](FeatureStage& shown) {
        return veltrin::testing::renderOn(shown.canvas(), *shown.tokens(), 0, OnboardingSceneView::sceneSize);
    };
    for (const int later : { 1, 2 }) {
        stage = std::make_unique<FeatureStage>(appearance);
        stage->setSize(OnboardingSceneView::sceneSize);
        stage->show(0, false, pink, {}, true);
        drainEvents();
        // Reduced motion rules out a fade, so the two stages can be compared pixel by pixel at the
        // same drawing time. The second stage never drains its events and has made its selected
        // scene first.
        stage->show(later, false, pink, {}, true);
        FeatureStage first(appearance);
        first.setSize(OnboardingSceneView::sceneSize);
        first.show(later, false, pink, {}, true);
        EXPECT_EQ(drawn(*stage), drawn(first)) << later;
    }
}

TEST_F(Stage, theFirstUpdateShowsThreeScenesWithoutAFade)
{
    stage->show(0, true, pink, {}, false);
    ASSERT_EQ(stage->scenes().size(), 3u);
    EXPECT_EQ(stage->waiting(), &scene(0)); // the window is not shown
    // The selected scene stands at its start, ready to play, while the unselected ones already
    // hold their final pictures.
    EXPECT_EQ(scene(0).shown(), 0.0);
    EXPECT_EQ(scene(1).shown(), scene(1).settle());
    EXPECT_EQ(scene(2).shown(), scene(2).settle());
    EXPECT_EQ(scene(0).opacity(), 1);
    EXPECT_EQ(scene(1).opacity(), 0);
    EXPECT_EQ(scene(2).opacity(), 0);
    for (const auto& s : stage->scenes()) {
        EXPECT_EQ(s->animation(QStringLiteral("opacity")), nullptr);
        EXPECT_EQ(s->transform(), platform::LayerTransform::scaled(1.15));
        EXPECT_EQ(s->position(), QPointF(136, 140));
    }
}

TEST_F(Stage, aNewSelectionCrossFades)
{
    stage->show(0, true, pink, {}, false);
    stage->show(1, true, pink, {}, false);
    const auto* fadeOut = scene(0).animation(QStringLiteral("opacity"));
    ASSERT_NE(fadeOut, nullptr);
    EXPECT_EQ(fadeOut->duration, 0.35);
    // The opacity property takes its final value at once; the change over 0.35 s exists only in
    // the animation laid over it.
    EXPECT_EQ(scene(0).opacity(), 0);
    EXPECT_EQ(scene(1).opacity(), 1);
    EXPECT_EQ(stage->waiting(), &scene(1));
}

TEST_F(Stage, rendersTheCrossFadeHalfway)
{
    for (bool dark : { false, true }) {
        appearance.setChoice(dark);
        stage->show(0, false, pink, {}, false);
        stage->show(2, false, pink, {}, false);
        // The fade begins at a media time, so the halfway picture has to be drawn relative to that
        // start.
        const double start = scene(0).animation(QStringLiteral("opacity"))->beginTime;
        // The whole drawing, with what spills over the item's edges.
        const double m = OnboardingSceneView::overflow;
        const QImage image = veltrin::testing::renderOn(stage->canvas(), *stage->tokens(),
            start + FeatureStage::crossFade / 2, OnboardingSceneView::sceneSize.grownBy(QMarginsF(m, m, m, m)));
        EXPECT_TRUE(veltrin::testing::saveRender(image, QStringLiteral("stage-crossfade"), dark));
        stage->show(0, false, pink, {}, false);
    }
}

TEST_F(Stage, reducedMotionSwitchesAtOnceAndPlaysNothing)
{
    // The window is shown so that the missing playback comes from reduced motion and not from a
    // hidden window.
    showWindow();
    stage->show(0, true, pink, {}, true);
    stage->show(2, true, pink, {}, true);
    EXPECT_EQ(stage->waiting(), nullptr);
    EXPECT_FALSE(stage->isWarming());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scene(i).animation(QStringLiteral("opacity")), nullptr);
        EXPECT_EQ(scene(i).opacity(), i == 2 ? 1 : 0);
        EXPECT_EQ(scene(i).shown(), scene(i).settle());
        EXPECT_FALSE(scene(i).isDriven());
    }
}

TEST_F(Stage, anEqualUpdateDoesNothing)
{
    stage->show(0, true, pink, {}, false);
    // Moves the scene by hand as a mark: presenting it again would set it back to 0.
    scene(0).show(1.0);
    stage->show(0, true, pink, {}, false);
    EXPECT_EQ(scene(0).shown(), 1.0);
}

TEST_F(Stage, newKeysReKeyTheSpeedSceneAndPresentWithoutAFade)
{
    stage->show(1, true, pink, {}, false);
    auto& speed = dynamic_cast<SpeedScene&>(scene(1));
    ASSERT_EQ(speed.caps().size(), 1u);
    const QList<SceneKey> keys { SceneKey::of(K::control), SceneKey::key(QStringLiteral("Space")) };
    // The selection stays the same, so there is no other scene to fade from; the changed keys
    // alone start the story again.
    stage->show(1, true, pink, keys, false);
    EXPECT_EQ(speed.keys(), keys);
    EXPECT_EQ(speed.caps().size(), 2u);
    EXPECT_EQ(stage->waiting(), &speed);
    EXPECT_EQ(speed.shown(), 0.0);
    EXPECT_EQ(speed.animation(QStringLiteral("opacity")), nullptr);
}

TEST_F(Stage, aHiddenWindowKeepsTheSceneWaitingUntilShown)
{
    stage->show(0, true, pink, {}, false);
    EXPECT_EQ(stage->waiting(), &scene(0));
    EXPECT_FALSE(stage->windowVisible());
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return stage->waiting() == nullptr; }));
    // Until a scene is sampled, frames have to drive it, and the warm-up goes on alongside.
    EXPECT_TRUE(scene(0).isDriven()); // not sampled yet, so driven
    EXPECT_TRUE(stage->isWarming());
    window.hide();
    stage->show(1, true, pink, {}, false);
    EXPECT_EQ(stage->waiting(), &scene(1));
}

TEST_F(Stage, theWarmUpSamplesInPassesAndNeverWhileASceneIsDrivenOrWaiting)
{
    // The warm-up is under way but must hold back for a waiting scene, so the pass below samples
    // nothing.
    stage->show(0, true, pink, {}, false); // waiting: the window is hidden
    ASSERT_TRUE(stage->isWarming());
    drainEvents();
    warmPass();
    EXPECT_EQ(sampledCount(), 0);

    showWindow();
    ASSERT_TRUE(waitUntil([&] { return scene(0).isDriven(); }));
    warmPass();
    EXPECT_EQ(sampledCount(), 0); // driven

    // Five seconds is longer than any of the three stories, which take 2 s at most. Only the media
    // clock moves, so no pass is used up.
    media.advance(5); // the story is over by the next frame
    ASSERT_TRUE(waitUntil([&] { return !scene(0).isDriven(); }));
    // In order, a quarter of a second of story per pass: 1.62 s at 30 per
    // second is 50 samples in 7 passes of 8, 2 s at 60 is 121 in 9 passes of
    // 15, 1.45 s at 60 is 88 in 6.
    const int passes[] = { 7, 9, 6 };
    // Part passes round up: 50 samples at 8 a pass need 7, the last taking 2; 121 at 15 need 9,
    // the last taking 1; 88 at 15 need 6, the last taking 13. One pass fewer must leave the scene
    // unsampled.
    for (std::size_t i = 0; i < 3; ++i) {
        for (int pass = 1; pass < passes[i]; ++pass) {
            warmPass();
            ASSERT_FALSE(scene(i).isSampled()) << i << " " << pass;
        }
        warmPass();
        EXPECT_TRUE(scene(i).isSampled()) << i;
        EXPECT_EQ(sampledCount(), int(i) + 1);
    }
    EXPECT_TRUE(stage->isWarming());
    // Takes one pass more than the samples need: the warm-up ends only when a pass finds no scene
    // left.
    warmPass();
    EXPECT_FALSE(stage->isWarming()); // it ended by itself, finding nothing to do
    // Nothing is left sleeping on the clock, so the warm-up has really ended and not just paused.
    EXPECT_EQ(clock.sleepers(), 0);

    // A sampled scene plays without a link.
    stage->show(2, true, pink, {}, false);
    EXPECT_FALSE(scene(2).isDriven());
    // The sum asks for an animation on the bottom or the top layer; either one will do.
    EXPECT_GT(scene(2).sublayers().front()->animationCount() + scene(2).sublayers().back()->animationCount(), 0);
}

TEST_F(Stage, leavingTheWindowCancelsTheWarmUpAndShowsEveryFinalPicture)
{
    showWindow();
    stage->show(0, true, pink, {}, false);
    ASSERT_TRUE(stage->isWarming());
    // Lets the other scenes be made first, so that leaving the window has all three to settle.
    drainEvents();
    // Takes the item out of its window without destroying it, so its state can still be read.
    stage->setParentItem(nullptr);
    EXPECT_FALSE(stage->isWarming());
    EXPECT_EQ(stage->waiting(), nullptr);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scene(i).shown(), scene(i).settle());
        EXPECT_FALSE(scene(i).isDriven());
    }
    drainEvents();
    EXPECT_EQ(clock.sleepers(), 0);
}

TEST_F(Stage, anAppearanceChangeRebuildsAndPresentsAgain)
{
    stage->show(0, true, pink, {}, false);
    // The mark again: back at 0 below shows that the change of appearance alone, without another
    // show(), presented the scene anew.
    scene(0).show(1.0);
    appearance.setChoice(true);
    EXPECT_TRUE(scene(0).tokens().dark);
    EXPECT_EQ(scene(0).shown(), 0.0);
    EXPECT_EQ(stage->waiting(), &scene(0));
}

TEST_F(Stage, propertiesFromQmlAreTakenTogetherBeforeTheNextFrame)
{
    stage->setAccent(pink);
    stage->setSelected(2);
    stage->setPlaying(false);
    stage->setKeyNames({ QStringLiteral("fn"), QStringLiteral("command"), QStringLiteral("K") });
    // The setters only record their values. Building on each one would make scenes from a half-set
    // state; the stage takes them together once the window draws.
    EXPECT_TRUE(stage->scenes().empty());
    showWindow();
    ASSERT_TRUE(waitUntil([&] { return !stage->scenes().empty(); }));
    EXPECT_EQ(scene(2).opacity(), 1);
    // "fn" and "command" become modifiers, and "K", which names none, an ordinary key.
    EXPECT_THAT(dynamic_cast<SpeedScene&>(scene(1)).keys(),
        ::testing::ElementsAre(
            SceneKey::of(K::function), SceneKey::of(K::command), SceneKey::key(QStringLiteral("K"))));
    EXPECT_EQ(stage->keyNames(), QStringList({ QStringLiteral("fn"), QStringLiteral("command"), QStringLiteral("K") }));
}

} // namespace
