// The controller's watch pass on virtual time: when the notch opens and
// closes, which offers it takes, the cross, the warm-up of the artwork.

#include "overlay/tests/OverlayFixture.hpp"

#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Veltrin_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Overlay_LightPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)

using namespace veltrin;
using veltrin::testing::drainEvents;

namespace {

using OverlayWatch = veltrin::testing::OverlayFixture;

// ---- Opening and closing after a take

struct Ending {
    const char* name;
    // No value means the take ended with nothing written; take() gets it as it stands.
    std::optional<DictationCompletion> completion;
    double delay; // before the fade
};

// One controller runs all three endings in turn, so the take count goes 1, 2, 3. For a delay of
// 0.6 the checks fall at 0.55 s (opaque), 0.85 s (fading) and 1.15 s (gone).
TEST_F(OverlayWatch, aTakeFoldsAwayAfterItsDelayAndTheFade)
{
    const Ending endings[] = {
        { "pasted", DictationCompletion::pasted, 0.6 },
        { "copied", DictationCompletion::copied, 2.2 },
        { "nothing", std::nullopt, 0.6 },
    };
    int opening = 0;
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        take(ending.completion);
        ++opening;
        // Has to stop the test on failure: halo() is null while the notch is closed, and it is
        // dereferenced two lines on.
        ASSERT_TRUE(overlay->isShown());
        EXPECT_EQ(overlay->takes(), opening);
        EXPECT_EQ(overlay->halo()->take(), opening);
        pass(ending.delay - 0.05);
        EXPECT_TRUE(overlay->isShown());
        EXPECT_EQ(overlay->alpha(), 1);
        pass(0.3);
        EXPECT_TRUE(overlay->isShown()) << "fading";
        // The light gives up waiting for a cleared frame after 12 checks of 10 ms.
        pass(0.05 + 0.25);
        // By now delay + 0.55 s has passed, which covers the 0.3 s fade and the light's longest
        // wait of 12 x 10 ms, together 0.42 s.
        EXPECT_FALSE(overlay->isShown());
        EXPECT_EQ(overlay->halo(), nullptr);
    }
}

TEST_F(OverlayWatch, pressingAgainDuringTheFadeOpensAFreshNotch)
{
    take(DictationCompletion::pasted);
    // Lands 0.1 s into the fade, so the press meets a notch that is still shown but already
    // closing.
    pass(0.6 + 0.1);
    dictation.setRecording(true);
    drainEvents();
    EXPECT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->alpha(), 1);
    EXPECT_EQ(overlay->takes(), 2);
    // Much longer than what was left of the old close, so a close that had survived the press
    // would have hidden the notch by now.
    pass(1.5);
    EXPECT_TRUE(overlay->isShown()) << "the old close was cancelled";
    EXPECT_EQ(overlay->alpha(), 1);
}

TEST_F(OverlayWatch, equalWritesStartNoPass)
{
    // A baseline instead of a fixed number: passes that ran before this test do not matter, only
    // the difference counts.
    const int passes = overlay->passes();
    dictation.setRecording(false);
    dictation.setCompletion(std::nullopt);
    overlay->offer().setHovered(false);
    // A pass is queued rather than run inside the setter, so the events have to be drained before
    // the count says anything.
    drainEvents();
    EXPECT_EQ(overlay->passes(), passes);
    dictation.setLocked(true);
    dictation.setCompletion(DictationCompletion::copied);
    drainEvents();
    EXPECT_EQ(overlay->passes(), passes + 1) << "two changes, one pass";
}

TEST_F(OverlayWatch, withoutAScreenNothingOpens)
{
    noScreen = true;
    dictation.setRecording(true);
    drainEvents();
    EXPECT_FALSE(overlay->isShown());
    // The refused opening is not counted either; the take number moves only when a notch opens.
    EXPECT_EQ(overlay->takes(), 0);
}

// ---- Offers

TEST_F(OverlayWatch, offersAreRefusedWhileBusy)
{
    // An update is waiting in every case, so the busy state is the only thing left that can refuse
    // the offer.
    reasons.waiting = true;
    reasons.version = u"2.4.1"_qs;
    const std::function<void()> busy[] = {
        [&] { dictation.setRecording(true); },
        [&] { dictation.setProcessing(true); },
        [&] {
            dictation.setCelebration(DictationCompletion::Badge { u"🎉"_qs, u"T"_qs, u"S"_qs, media.now() });
        },
    };
    for (const auto& makeBusy : busy) {
        makeBusy();
        drainEvents();
        EXPECT_FALSE(overlay->offerUpdate());
        EXPECT_FALSE(overlay->offer().isVisible());
        // All three states are cleared whichever was set, so the next case is busy for its own
        // reason alone.
        dictation.setRecording(false);
        dictation.setProcessing(false);
        dictation.setCelebration(std::nullopt);
        drainEvents();
    }
}

// The refusal comes before any side effect: an accepted offer clears the "copied" completion, a
// refused one has to leave it.
TEST_F(OverlayWatch, noWaitingUpdateTouchesNothing)
{
    dictation.setCompletion(DictationCompletion::copied);
    drainEvents();
    EXPECT_FALSE(overlay->offerUpdate());
    EXPECT_EQ(dictation.completion(), DictationCompletion::copied);
    EXPECT_FALSE(overlay->isShown());
}

TEST_F(OverlayWatch, anUpdateOfferOpensTheNotchAndItsButtonAccepts)
{
    reasons.waiting = true;
    reasons.version = u"2.4.1"_qs;
    dictation.setCompletion(DictationCompletion::copied);
    // No events are drained before the checks that follow: the offer clears the completion, opens
    // the notch and starts its card within the call.
    ASSERT_TRUE(overlay->offerUpdate());
    EXPECT_EQ(dictation.completion(), std::nullopt);
    EXPECT_TRUE(overlay->isShown());
    EXPECT_EQ(overlay->offer().content(), NotchOfferContent::update(u"2.4.1"_qs));
    EXPECT_EQ(overlay->offer().began(), media.now());
    EXPECT_FALSE(overlay->offerArea().isVisible()) << "not before the card is out";
    pass(1.0);
    ASSERT_TRUE(overlay->offer().interactive());
    EXPECT_TRUE(overlay->offerArea().isVisible());
    // The expected rectangle comes from the same layout class, given a notch of 185 x 32 and the
    // offer's content, so the test follows a change of the layout.
    const QRectF button
        = NotchLayout(QSizeF(185, 32), QString(), std::nullopt, overlay->offer().content()).offerButton();
    EXPECT_EQ(QRectF(overlay->offerArea().position(), overlay->offerArea().size()), button);
    // toAlignedRect() rounds outward to whole pixels, so a button with fractional edges lies
    // entirely inside the region that takes input.
    EXPECT_EQ(overlay->inputRegion(), QRegion(button.toAlignedRect()));
    EXPECT_TRUE(overlay->offerArea().accessibilityPress());
    EXPECT_EQ(reasons.accepted, 1);
    EXPECT_TRUE(overlay->offer().isClosing());
    // The press marks the card as closing at once, but the button and the input region are
    // withdrawn only by the queued pass.
    drainEvents();
    EXPECT_FALSE(overlay->offerArea().isVisible());
    EXPECT_TRUE(overlay->inputRegion().isEmpty());
}

TEST_F(OverlayWatch, thePersonalOfferNeedsTheIntroduction)
{
    // A reason alone is not enough: while openPersonalIntro is empty the button would have nothing
    // to open, so no card appears.
    reasons.personal = true;
    overlay->offerPersonalModel();
    EXPECT_FALSE(overlay->offer().isVisible());
    EXPECT_FALSE(overlay->isShown());
    int opened = 0;
    overlay->openPersonalIntro = [&] { ++opened; };
    overlay->offerPersonalModel();
    EXPECT_EQ(overlay->offer().content(), NotchOfferContent::personalModel());
    pass(1.0);
    ASSERT_TRUE(overlay->offer().interactive());
    EXPECT_TRUE(overlay->offerArea().accessibilityPress());
    EXPECT_EQ(opened, 1);
}

TEST_F(OverlayWatch, staleButtonsDoNothing)
{
    // "Update" after the update stopped waiting (no signal yet): nothing.
    reasons.waiting = true;
    reasons.version = u"2.4.1"_qs;
    ASSERT_TRUE(overlay->offerUpdate());
    pass(1.0);
    ASSERT_TRUE(overlay->offer().interactive());
    // Changed without a signal, so the card stays up and only a fresh look at the reason during
    // the press can stop the acceptance.
    reasons.waiting = false;
    // True says that the button took the press, not that an update was accepted; the count below
    // shows that nothing was.
    EXPECT_TRUE(overlay->offerArea().accessibilityPress());
    EXPECT_EQ(reasons.accepted, 0);
    EXPECT_FALSE(overlay->offer().isClosing());
    // Its signal then closes the card.
    emit reasons.updateChanged();
    drainEvents();
    EXPECT_TRUE(overlay->offer().isClosing());
    pass(0.5);
    EXPECT_FALSE(overlay->offer().isVisible());

    // "Try" once the introduction can no longer be opened: the card closes, nothing opens.
    int opened = 0;
    reasons.personal = true;
    overlay->openPersonalIntro = [&] { ++opened; };
    overlay->offerPersonalModel();
    pass(1.0);
    ASSERT_TRUE(overlay->offer().interactive());
    // Emptied after the card is out, so the press itself has to notice that there is no function
    // left to call.
    overlay->openPersonalIntro = nullptr;
    EXPECT_TRUE(overlay->offerArea().accessibilityPress());
    EXPECT_TRUE(overlay->offer().isClosing());
    EXPECT_EQ(opened, 0);
}

// Two ways for an offer to end. A lost reason plays the closing, so the card is closing and still
// visible; a recording drops it without one, so it is neither visible nor closing.
TEST_F(OverlayWatch, recordingDismissesAnOfferAtOnceAndALostReasonClosesIt)
{
    reasons.waiting = true;
    ASSERT_TRUE(overlay->offerUpdate());
    pass(0.2);
    reasons.waiting = false;
    emit reasons.updateChanged();
    drainEvents();
    EXPECT_TRUE(overlay->offer().isClosing());
    EXPECT_TRUE(overlay->offer().isVisible());

    reasons.waiting = true;
    // Lets the first card finish closing, so that the second offer starts afresh.
    pass(1.0);
    ASSERT_TRUE(overlay->offerUpdate());
    pass(0.2);
    dictation.setRecording(true);
    drainEvents();
    EXPECT_FALSE(overlay->offer().isVisible());
    EXPECT_FALSE(overlay->offer().isClosing());
}

TEST_F(OverlayWatch, anUntouchedOfferClosesAndTheNotchFolds)
{
    reasons.waiting = true;
    ASSERT_TRUE(overlay->offerUpdate());
    // 4.28 s without a touch: the card's own time of 0.98 + 3.2 s has just run out.
    pass(0.98 + 3.2 + 0.1);
    EXPECT_TRUE(overlay->offer().isClosing());
    pass(0.42 + 0.05);
    EXPECT_FALSE(overlay->offer().isVisible());
    // 1.05 s covers the 0.6 s delay, the 0.3 s fade and the light's wait of up to 0.12 s.
    pass(0.6 + 0.3 + 0.15);
    EXPECT_FALSE(overlay->isShown());
}

// ---- The cross

struct Cross {
    // The first three are the state to set, the last is the result expected from it.
    bool locked, recording, celebrating, interactive;
};

// The cross needs a locked take, a running recording and no celebration. The first row meets all
// three conditions and each later row breaks exactly one.
TEST_F(OverlayWatch, theCrossOnlyWhileALockedTakeRecords)
{
    const Cross cases[] = {
        { true, true, false, true },
        { false, true, false, false },
        { true, false, false, false },
        { true, true, true, false },
    };
    for (const Cross& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.locked << c.recording << c.celebrating);
        dictation.setRecording(c.recording);
        dictation.setLocked(c.locked);
        dictation.setCelebration(c.celebrating
                ? std::optional(DictationCompletion::Badge { u"🎉"_qs, u"T"_qs, u"S"_qs, media.now() })
                : std::nullopt);
        // Processing takes the place of recording, so this row is not idle and only the missing
        // recording rules the cross out.
        if (!c.recording)
            dictation.setProcessing(true);
        drainEvents();
        EXPECT_EQ(overlay->cancelling().interactive(), c.interactive);
        EXPECT_EQ(overlay->cancelArea().isVisible(), c.interactive);
        // The counter runs on through the cases, so each one measures its own difference.
        const int before = cancels;
        // Where the cross is not interactive the press has to be turned down (false) and must not
        // cancel anything.
        EXPECT_EQ(overlay->cancelArea().accessibilityPress(), c.interactive);
        EXPECT_EQ(cancels - before, c.interactive ? 1 : 0);
        if (c.interactive) {
            EXPECT_EQ(overlay->inputRegion(),
                QRegion(NotchLayout(QSizeF(185, 32), QString()).cancelButton().toAlignedRect()));
        }
        dictation.setRecording(false);
        dictation.setProcessing(false);
        dictation.setLocked(false);
        dictation.setCelebration(std::nullopt);
        drainEvents();
        EXPECT_FALSE(overlay->cancelling().hovered());
    }
}

// ---- Warming the celebration artwork

TEST_F(OverlayWatch, theArtworkWarmsAtStartPartyFirstAndOnlyUntilItSucceeds)
{
    // The fixture's controller has warmed the artwork already, before the body of the test runs.
    EXPECT_EQ(warmUps, 1);
    ASSERT_EQ(warmed.size(), 13);
    EXPECT_EQ(warmed.front(), celebration::cheer);
    EXPECT_TRUE(overlay->artworkWarmed());
    take(DictationCompletion::pasted);
    // Longer than the 1.02 s a pasted take needs to fold away, so the controller is idle again and
    // would warm a second time if success were not remembered.
    pass(1.2);
    EXPECT_EQ(warmUps, 1);
}

TEST_F(OverlayWatch, aFailedWarmUpIsTriedAgainAtTheNextIdlePass)
{
    // The fixture's controller has already succeeded. A new one is needed, and the failure has to
    // be set before it is built because warming begins at its start.
    overlay.reset();
    warmUpFails = true;
    warmUps = 0;
    overlay = std::make_unique<Overlay>(services());
    drainEvents();
    EXPECT_EQ(warmUps, 1);
    EXPECT_FALSE(overlay->artworkWarmed());
    // A failed attempt must not stay marked as running; the next idle pass starts another.
    EXPECT_FALSE(overlay->isWarming());
    warmUpFails = false;
    take(DictationCompletion::pasted);
    EXPECT_EQ(warmUps, 2);
    EXPECT_TRUE(overlay->artworkWarmed());
}

TEST_F(OverlayWatch, underReducedMotionNothingWarms)
{
    overlay.reset();
    // Set before the new controller exists, since the first attempt would otherwise be made at its
    // start.
    reduceMotion = true;
    warmUps = 0;
    overlay = std::make_unique<Overlay>(services());
    drainEvents();
    take(DictationCompletion::pasted);
    EXPECT_EQ(warmUps, 0);
}

} // namespace

namespace {

// ---- Celebrations

using NotchCelebrations = veltrin::testing::OverlayFixture;

// Rules are numbered from 1 here and indexed from 0 there: rule(3) is element 2. The number is not
// checked, so it must lie between 1 and the count of rules.
const Achievement::Rule& rule(int number)
{
    return Achievement::rules()[size_t(number - 1)];
}

TEST_F(NotchCelebrations, aBadgeShowsItsTimeWithABurstAndTheNotchFolds)
{
    overlay->celebrate(rule(3));
    // Virtual time moves only through pass(), so this still equals the moment at which celebrate()
    // read the clock.
    const double began = media.now();
    ASSERT_TRUE(dictation.celebration());
    EXPECT_EQ(dictation.celebration()->title, rule(3).title);
    EXPECT_EQ(dictation.celebration()->emoji, rule(3).emoji());
    EXPECT_EQ(dictation.celebration()->began, began);
    EXPECT_TRUE(overlay->isShown());
    drainEvents();
    EXPECT_EQ(prepared, 1);
    EXPECT_TRUE(overlay->burstWindow().isVisible());
    pass(0.56 + 2.02 + 0.05);
    EXPECT_FALSE(overlay->burstWindow().isVisible()) << "emptied at the burst's end";
    // The difference brings the total to 4.65 s, just short of the badge's end at 4.7 s; the next
    // step of 0.1 s crosses it.
    pass(4.65 - (0.56 + 2.02 + 0.05));
    EXPECT_TRUE(dictation.celebration());
    pass(0.1);
    EXPECT_FALSE(dictation.celebration()) << "cleared at 4.7 s";
    EXPECT_TRUE(overlay->isShown());
    pass(0.6 + 0.3 + 0.25);
    EXPECT_FALSE(overlay->isShown());
}

// A badge over a plain recording keeps the notch and its take number; a badge over another badge
// opens it anew and raises the number.
TEST_F(NotchCelebrations, aShownNotchIsKeptAndASecondBadgeReopensIt)
{
    dictation.setRecording(true);
    drainEvents();
    ASSERT_EQ(overlay->takes(), 1);
    overlay->celebrate(rule(1));
    EXPECT_EQ(overlay->takes(), 1) << "fully shown: not reopened";
    pass(1.0);
    overlay->celebrate(rule(2));
    EXPECT_EQ(overlay->takes(), 2);
    EXPECT_EQ(dictation.celebration()->title, rule(2).title);
    pass(4.65 - 1.0);
    EXPECT_TRUE(dictation.celebration()) << "the first timer was cancelled";
    // That makes 4.75 s since the second badge, just past its own 4.7 s.
    pass(1.1);
    EXPECT_FALSE(dictation.celebration());
}

TEST_F(NotchCelebrations, theOfferAndCopiedGiveWay)
{
    reasons.waiting = true;
    ASSERT_TRUE(overlay->offerUpdate());
    pass(1.0);
    ASSERT_TRUE(overlay->offerArea().isVisible());
    // The card, its button and its input region are gone when the call returns, with no events
    // drained in between.
    overlay->celebrate(rule(1));
    EXPECT_FALSE(overlay->offer().isVisible());
    EXPECT_FALSE(overlay->offerArea().isVisible());
    EXPECT_TRUE(overlay->inputRegion().isEmpty());
    EXPECT_FALSE(overlay->offerUpdate()) << "refused while celebrating";

    // Outlasts the first badge, so the second part starts without a celebration.
    pass(5.0);
    dictation.setCompletion(DictationCompletion::copied);
    overlay->celebrate(rule(2));
    EXPECT_EQ(dictation.completion(), std::nullopt);
}

TEST_F(NotchCelebrations, noBurstUnderReducedMotionOrWithoutArtworkYetTheBadgeEnds)
{
    for (const bool reduce : { true, false }) {
        SCOPED_TRACE(reduce ? "reduced motion" : "failing artwork");
        reduceMotion = reduce;
        // Exactly one cause applies in each round. Reduced motion never asks for the artwork
        // (prepared stays 0), while failing artwork is asked for once.
        prepareFails = !reduce;
        prepared = 0;
        overlay->celebrate(rule(4));
        drainEvents();
        EXPECT_EQ(prepared, reduce ? 0 : 1);
        EXPECT_FALSE(overlay->burstWindow().isVisible());
        pass(4.65);
        EXPECT_TRUE(dictation.celebration());
        pass(0.1);
        EXPECT_FALSE(dictation.celebration());
        // Lets the notch fold before the next round, which needs 0.6 + 0.3 + 0.12 = 1.02 s at
        // most.
        pass(1.5);
    }
}

TEST_F(NotchCelebrations, withoutACompositorTheBurstWindowIsShapedToItsPixels)
{
    windows.compositing = false;
    overlay->celebrate(rule(5));
    drainEvents();
    ASSERT_TRUE(overlay->burstWindow().isVisible());
    EXPECT_FALSE(overlay->isCompositing());
    ASSERT_TRUE(overlay->shape());
    pass(0.56 + 0.8);
    // The shape is taken from a drawn frame, and drawing does not follow virtual time. Each poll
    // therefore asks for another frame until one has left visible pixels.
    ASSERT_TRUE(veltrin::testing::waitUntil([&] {
        overlay->burstWindow().requestUpdate();
        return overlay->burstShape() && !overlay->burstShape()->isEmpty();
    }));
    const QRect bounds = overlay->burstShape()->boundingRect();
    EXPECT_LT(bounds.width() * bounds.height(), 760 * 428) << "not the whole window";
}

} // namespace
namespace {

// The light links its display clock when it is given the notch window, and
// draws the shape the window is cut to.
TEST_F(OverlayWatch, theLightDrawsOnceTheNotchOpens)
{
    windows.compositing = false;
    dictation.setRecording(true);
    drainEvents();
    ASSERT_TRUE(lightClock);
    // Thirty steps of 10 ms make 0.3 s of opening. Each firing passes the present time and a
    // target one sixtieth of a second later.
    for (int i = 0; i < 30; ++i) {
        pass(0.01);
        lightClock->fire(media.now(), media.now() + 1.0 / 60);
    }
    drainEvents();
    ASSERT_FALSE(overlay->light().newest().outline.isEmpty());
    ASSERT_TRUE(overlay->shape());
    // Rounded outward to whole pixels, as the shape is made of whole pixels and has to contain the
    // outline.
    const QRect drawn = overlay->light().newest().outline.boundingRect().toAlignedRect();
    EXPECT_TRUE(overlay->shape()->boundingRect().contains(drawn));
    // One pixel on the left and one on the right give at most two more than the outline's width.
    EXPECT_LE(overlay->shape()->boundingRect().width(), drawn.width() + 2) << "grown by one pixel";
}

// With a compositor the notch window is translucent: its bounding shape is
// the whole window at every frame (a window never shaped kept its first
// frame on the screen under picom).
TEST_F(OverlayWatch, withACompositorTheNotchWindowIsShapedWhole)
{
    dictation.setRecording(true);
    drainEvents();
    ASSERT_TRUE(lightClock);
    ASSERT_TRUE(overlay->isCompositing());
    // In the window's own coordinates, so it starts at the origin wherever the window stands on
    // the screen.
    const QRegion whole(QRect(QPoint(), overlay->window().size()));
    EXPECT_EQ(overlay->shape(), whole) << "at the opening";
    for (int i = 0; i < 30; ++i) {
        pass(0.01);
        lightClock->fire(media.now(), media.now() + 1.0 / 60);
    }
    drainEvents();
    ASSERT_FALSE(overlay->light().newest().outline.isEmpty());
    EXPECT_EQ(overlay->shape(), whole) << "after frames were drawn";
}

} // namespace

namespace {

// Without a compositor the burst window keeps the pixels at least half
// opaque, and the notch window its outline grown by a pixel each way.
TEST(OverlayShapes, halfOpaquePixelsAndTheOutlineGrownByAPixel)
{
    // Black pixels keep the premultiplied values valid at every alpha, so alpha alone differs
    // between them.
    QImage picture(4, 1, QImage::Format_ARGB32_Premultiplied);
    picture.setPixel(0, 0, qRgba(0, 0, 0, 0));
    picture.setPixel(1, 0, qRgba(0, 0, 0, 127));
    picture.setPixel(2, 0, qRgba(0, 0, 0, 128));
    picture.setPixel(3, 0, qRgba(0, 0, 0, 255));
    // Alpha 0 and 127 are dropped, 128 and 255 are kept: a run of two pixels starting at x = 2.
    EXPECT_EQ(Overlay::opaqueShape(picture), QRegion(2, 0, 2, 1));
    EXPECT_TRUE(Overlay::opaqueShape(QImage()).isEmpty());

    QPainterPath square;
    // Covers the pixels 10 to 29 both ways, so x = 9 and x = 30 are the first ones outside and x =
    // 8 is one too far.
    square.addRect(10, 10, 20, 20);
    const QRegion shape = Overlay::outlineShape(square);
    EXPECT_TRUE(shape.contains(QPoint(9, 15)));
    EXPECT_TRUE(shape.contains(QPoint(30, 20)));
    EXPECT_FALSE(shape.contains(QPoint(8, 15)));
    EXPECT_FALSE(shape.contains(QPoint(9, 9))) << "grown sideways and up, not diagonally";
}

} // namespace
