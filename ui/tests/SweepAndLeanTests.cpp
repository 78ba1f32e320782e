/*
 * Tests the timed parts of the interface, the accent sweep, the leaning card and the rate-limited
 * retarget, with clocks that move only when told to. Each test builds its ManualMediaClock before
 * the object under test and then asks for values at chosen moments, so no result depends on real
 * time. The rig tests read a layer in two ways: value() gives the target at once,
 * presentationValue() what the screen shows at a given time while springs run. The two sets of
 * pixel checks paint into images in memory.
 */
#include "platform/layers/LayerRenderer.hpp"
#include "platform/layers/LayerTransform.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "ui/AccentSweep.hpp"
#include "ui/Lean.hpp"
#include "ui/LeanRig.hpp"
#include "ui/Retarget.hpp"
#include "ui/Springs.hpp"

#include <QDir>
#include <QPainter>

#include <gmock/gmock.h>

#include <chrono>

using namespace veltrin;
using veltrin::testing::ManualMediaClock;

namespace {

// ---- Accent sweep

TEST(AccentSweep, restsInvisibleAndLetsClicksThrough)
{
    // The clock is never passed to the sweep. Declared first, it is there before the sweep is
    // built and is destroyed after it.
    ManualMediaClock clock(10.0);
    AccentSweep sweep;
    EXPECT_EQ(sweep.phase(), 1.0);
    EXPECT_EQ(sweep.acceptedMouseButtons(), Qt::NoButton);
    sweep.setTrigger(0); // the value it already has
    EXPECT_EQ(sweep.phase(), 1.0);
}

TEST(AccentSweep, followsItsCurveAndRestarts)
{
    ManualMediaClock clock(10.0);
    AccentSweep sweep;
    sweep.setTrigger(1);
    EXPECT_EQ(sweep.phaseAt(10.0), 0.0);
    // The sweep lasts one second but not at an even pace: a tenth of the way in it has covered
    // only 0.029, at half time already 0.668.
    EXPECT_NEAR(sweep.phaseAt(10.1), 0.029, 0.0005);
    EXPECT_NEAR(sweep.phaseAt(10.5), 0.668, 0.0005);
    EXPECT_NEAR(sweep.phaseAt(10.75), 0.94, 0.0005);
    EXPECT_EQ(sweep.phaseAt(11.0), 1.0);
    // Without a restart the phase here would be 0.668, so the 0 below can come only from the new
    // trigger.
    clock.set(10.5);
    sweep.setTrigger(2); // mid-sweep: back to the start
    EXPECT_EQ(sweep.phase(), 0.0);
}

TEST(AccentSweep, bandIsAThirdOfTheWidthAndCrossesFully)
{
    // Paints one phase on a transparent image and counts along row 10, the middle of 20: pixels
    // that are practically opaque, and pixels that can be seen at all.
    auto alphaRow = [](double phase) {
        QImage image(200, 20, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        AccentSweep::paintBand(p, 200, 20, phase);
        p.end();
        int opaque = 0, seen = 0;
        for (int x = 0; x < 200; ++x) {
            opaque += image.pixelColor(x, 10).alpha() > 250;
            seen += image.pixelColor(x, 10).alpha() > 8; // the soft edges fade to nothing
        }
        return std::pair(opaque, seen);
    };
    // At both ends the band lies wholly outside the width, so the sweep can start and stop without
    // a visible jump.
    EXPECT_EQ(alphaRow(0.0).second, 0);
    EXPECT_EQ(alphaRow(1.0).second, 0);
    const auto [opaque, seen] = alphaRow(0.5);
    EXPECT_NEAR(seen, 72, 3); // 0.36 × 200 across the middle row
    // 65 % less 35 % is 0.3 of the band, 21.6 pixels, so 19 to 24 opaque pixels pass.
    EXPECT_NEAR(opaque, 0.3 * 72, 3); // opaque from 35 % to 65 %
}

// ---- Lean

TEST(Lean, fromAPointOverTheCard)
{
    const Lean centre = Lean::at({ 50, 50 }, { 100, 100 });
    // In the centre there is no direction and no strength, yet the card counts as hovered; the
    // three are separate.
    EXPECT_EQ(centre.way, QSizeF(0, 0));
    EXPECT_EQ(centre.hard, 0.0);
    EXPECT_TRUE(centre.hovering);
    // A point off the card is held to the range: left of it gives 1 across, below it gives -1
    // down, never more.
    const Lean outside = Lean::at({ -10, 130 }, { 100, 100 });
    EXPECT_EQ(outside.way, QSizeF(1, -1));
    EXPECT_EQ(outside.hard, 1.0);
}

// The clock is a fixture member, so it exists before each test body builds its rig and outlasts
// it.
class Rig : public ::testing::Test {
protected:
    ManualMediaClock clock { 50.0 };
};

TEST_F(Rig, tiltsTowardTheOriginCorner)
{
    LeanRig rig;
    rig.place({ 0, 0, 100, 100 });
    rig.lean(Lean::at({ 0, 0 }, { 100, 100 }));
    // 0.1396 radians is 8 degrees. The two axes turn with opposite signs for the same corner.
    EXPECT_NEAR(rig.tiltX()->value(u"transform.rotation.x").toDouble(), 0.1396, 1e-4);
    EXPECT_NEAR(rig.tiltY()->value(u"transform.rotation.y").toDouble(), -0.1396, 1e-4);
    // From its resting offset of (0, 6) the shadow moves by 14 on each axis, away from the way (1,
    // 1): 0 - 14 and 6 - 14.
    EXPECT_EQ(rig.cast()->value(u"shadowOffset").toSizeF(), QSizeF(-14, -8));
    EXPECT_NEAR(rig.cast()->value(u"shadowOpacity").toDouble(), 0.12, 1e-12);
    // On screen it still starts from rest and springs over.
    EXPECT_NEAR(rig.tiltX()->presentationValue(u"transform.rotation.x", 50.0).toDouble(), 0.0, 1e-9);
    EXPECT_NEAR(rig.tiltX()->presentationValue(u"transform.rotation.x", 50.6).toDouble(), 0.1396, 1e-4);
}

TEST_F(Rig, restsWithTheShadowBelow)
{
    LeanRig rig;
    rig.place({ 0, 0, 100, 100 });
    // A default Lean is the state with no pointer over the card.
    rig.lean(Lean {});
    EXPECT_EQ(rig.cast()->value(u"shadowOffset").toSizeF(), QSizeF(0, 6));
    EXPECT_EQ(rig.cast()->value(u"shadowOpacity").toDouble(), 0.0);
}

TEST_F(Rig, perspectiveFollowsTheLargerSide)
{
    LeanRig rig;
    rig.place({ 0, 0, 200, 250 });
    // The larger side sets the depth: -0.55 / 250 = -0.0022.
    EXPECT_NEAR(rig.lens()->sublayerTransform().base(3, 2), -0.0022, 1e-7);
    rig.place({ 0, 0, 0.5, 0.5 });
    // A side below 1 counts as 1. Dividing by 0.5 would give -1.1 instead of -0.55.
    EXPECT_NEAR(rig.lens()->sublayerTransform().base(3, 2), -0.55, 1e-7);
}

TEST_F(Rig, countsItsMoves)
{
    LeanRig plain;
    EXPECT_EQ(plain.moves().size(), 7u);
    LeanRig::Options options;
    options.glossy = true;
    // A caller can add moves of its own, each a layer, a key path and a function from the lean to
    // the value.
    options.moves.push_back({ plain.face(), QStringLiteral("opacity"), [](const Lean&) { return QVariant(1.0); } });
    LeanRig glossy(options);
    // The 7 of a plain rig, 3 more for the gloss and the one added above.
    EXPECT_EQ(glossy.moves().size(), 11u);
}

TEST_F(Rig, theSameLeanTwiceAddsNothing)
{
    LeanRig rig;
    rig.place({ 0, 0, 100, 100 });
    const auto lifted = platform::Layer::make();
    // Layers listed here are raised along with the rig; the list is read during lean(), so it is
    // filled before.
    rig.lifted.push_back(lifted);
    const Lean lean = Lean::at({ 20, 30 }, { 100, 100 });
    rig.lean(lean);
    const auto counts = [&] {
        return std::vector<qsizetype> { rig.tiltX()->animationCount(), rig.tiltY()->animationCount(),
            rig.sheen()->animationCount(), rig.cast()->animationCount(), lifted->animationCount() };
    };
    const auto before = counts();
    EXPECT_EQ(lifted->animationCount(), 1);
    rig.lean(lean);
    EXPECT_EQ(counts(), before);
}

TEST_F(Rig, hoveringLiftsAndLeavingLowers)
{
    LeanRig rig;
    rig.place({ 0, 0, 100, 100 });
    const auto lifted = platform::Layer::make();
    rig.lifted.push_back(lifted);
    rig.lean(Lean::at({ 50, 50 }, { 100, 100 }));
    EXPECT_NEAR(lifted->value(u"transform.scale").toDouble(), 1.03, 1e-12);
    rig.lean(Lean {});
    EXPECT_NEAR(lifted->value(u"transform.scale").toDouble(), 1.0, 1e-12);
    // Up and down again still leaves one key: the lift does not pile up as the tilts do.
    EXPECT_EQ(lifted->animationKeys(), QStringList({ QStringLiteral("transform.scale") }));
}

TEST_F(Rig, additiveSpringsPileUpAndSettleWithinTheCap)
{
    EXPECT_LE(Springs::lasting(17), 0.6);
    EXPECT_EQ(Springs::lasting(17), Springs::lasting(17));
    LeanRig rig;
    rig.place({ 0, 0, 100, 100 });
    rig.lean(Lean::at({ 0, 0 }, { 100, 100 }));
    // A tenth of a second in, the first spring is still under way when the second lean arrives.
    // The shown value is read before that lean, to compare with the value right after it.
    clock.advance(0.1);
    const double now = clock.now();
    const double shown = rig.tiltX()->presentationValue(u"transform.rotation.x", now).toDouble();
    rig.lean(Lean::at({ 100, 100 }, { 100, 100 }));
    EXPECT_EQ(rig.tiltX()->animationCount(), 2);
    // Continuous: the new spring starts where the motion was.
    EXPECT_NEAR(rig.tiltX()->presentationValue(u"transform.rotation.x", now).toDouble(), shown, 1e-9);
    EXPECT_NEAR(rig.tiltX()->presentationValue(u"transform.rotation.x", now + 0.6).toDouble(), -0.1396, 1e-4);
    // Asked of the root, 0.6 s after the last lean: both springs must have run out by then.
    EXPECT_FALSE(rig.root()->isAnimating(now + 0.6));
}

TEST_F(Rig, glossMaskIsLiftedOnce)
{
    LeanRig::Options options;
    options.glossy = true;
    LeanRig rig(options);
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    rig.gloss(image, { 0, 0, 10, 10 }, 2);
    // The second call moves the existing mask to the new frame; a second entry in lifted would
    // mean another mask had been added.
    rig.gloss(image, { 5, 5, 20, 20 }, 2);
    EXPECT_EQ(rig.lifted.size(), 1u);
    EXPECT_EQ(rig.glossLayer()->mask()->frame(), QRectF(5, 5, 20, 20));
    EXPECT_TRUE(rig.glossLayer()->value(u"compositingFilter").toString().isEmpty());
}

TEST_F(Rig, aRigRenders)
{
    LeanRig::Options options;
    options.glossy = true;
    LeanRig rig(options);
    rig.place({ 20, 20, 120, 80 });
    rig.face()->setBackgroundColor(QColor(255, 45, 85));
    rig.lean(Lean::at({ 10, 10 }, { 120, 80 }));
    const auto top = platform::Layer::make();
    top->setFrame({ 0, 0, 160, 120 });
    top->setBackgroundColor(Qt::white);
    top->addSublayer(rig.root());
    // One second on, past the 0.6 s cap, so the springs are at rest. At scale 2 the image is 320
    // by 240, and pixel (160, 120) is point (80, 60), the centre of the face.
    const QImage image = platform::LayerRenderer::render(*top, clock.now() + 1.0, { 160, 120 }, 2.0);
    // Saving an image does not create its folder.
    QDir().mkpath(QStringLiteral(VELTRIN_TEST_OUTPUT));
    image.save(QStringLiteral(VELTRIN_TEST_OUTPUT "/lean-rig-light.png"));
    EXPECT_GT(image.pixelColor(160, 120).red(), 200); // the face, tilted toward the pointer
    EXPECT_LT(image.pixelColor(160, 120).green(), 120);
    EXPECT_EQ(image.pixelColor(4, 4), QColor(Qt::white));
}

// ---- Retarget

TEST(Retarget, runsAtOnceThenOnceMoreAfterTheInterval)
{
    ManualMediaClock media(10.0);
    veltrin::testing::FakeClock fake;
    veltrin::testing::UseFakeClock useFake(fake);
    int runs = 0;
    Retarget retarget([&] { ++runs; });
    // The first request runs inside the call itself, so the count is 1 before any event is
    // handled.
    retarget.ask();
    EXPECT_EQ(runs, 1);
    media.advance(0.005);
    retarget.ask();
    media.advance(0.005);
    // Two requests 5 ms apart fall within the interval and share a single later run.
    retarget.ask();
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(retarget.isWaiting());
    // Gives the pending run its turn to start waiting before the clocks move on.
    veltrin::testing::drainEvents();
    media.set(10.05);
    fake.advance(std::chrono::milliseconds(40));
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return runs == 2; }));
    EXPECT_FALSE(retarget.isWaiting());
    // One more drain, so a surplus third run would be seen.
    veltrin::testing::drainEvents();
    EXPECT_EQ(runs, 2);
}

TEST(Retarget, droppedWithAPendingRunDoesNothing)
{
    ManualMediaClock media(10.0);
    veltrin::testing::FakeClock fake;
    veltrin::testing::UseFakeClock useFake(fake);
    // Declared outside the block, as the callback refers to it and a late run would come after the
    // Retarget is gone.
    int runs = 0;
    {
        Retarget retarget([&] { ++runs; });
        retarget.ask();
        retarget.ask();
        veltrin::testing::drainEvents();
    }
    fake.advance(std::chrono::milliseconds(40));
    veltrin::testing::drainEvents();
    EXPECT_EQ(runs, 1);
}

} // namespace
