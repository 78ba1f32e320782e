/*
 * Runs the live face picture on a clock and a frame source that move only when a test says so.
 * Each reading passes a mouth pose and whether a face is there; the pose reaches the scene at
 * once, while the found value moves between 0 and 0.5 over several frames. The picture holds a
 * frame link while it fades and drops it afterwards, which the fixture uses to know when to stop.
 * The last test skips this timing and sets the scene directly.
 */
#include "onboarding/LiveFace.hpp"
#include "onboarding/tests/Renders.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/ShapeLayer.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "platform/ui/Appearance.hpp"
#include "ui/OKLab.hpp"

#include <gmock/gmock.h>

#include <cmath>

using namespace veltrin;
using veltrin::testing::ManualMediaClock;

namespace {

const QColor pink = srgb(0xFF2D55);

// Frames that come only when the test gives them.
class ManualFrames final : public FrameTickerSource {
public:
    class Link final : public FrameTicker {
    public:
        explicit Link(ManualFrames& owner)
            : owner(owner)
        {
        }
        ~Link() override { invalidate(); }
        // An empty callback is the sign that no frames run; runUntil stops on it. The destructor
        // comes here too, so dropping the link is enough to stop the frames.
        void invalidate() override { owner.frame = nullptr; }
        ManualFrames& owner;
    };
    std::unique_ptr<FrameTicker> link(std::function<void(double)> f) override
    {
        // There is room for one callback, so a later link takes the place of an earlier one.
        frame = std::move(f);
        return std::make_unique<Link>(*this);
    }
    std::function<void(double)> frame;
};

struct Picture : ::testing::Test {
    ManualMediaClock media { 20.0 };
    std::shared_ptr<ManualFrames> frames = std::make_shared<ManualFrames>();
    platform::Appearance appearance;
    // Declared last, so it is destroyed first, while the appearance and the frame source it uses
    // still exist.
    LiveFacePicture picture { appearance };

    Picture()
    {
        appearance.setChoice(false);
        picture.setLinks(frames);
        picture.setAccent(pink);
    }
    // Frames every 1/20 s while they run, then the clock to `until`.
    void runUntil(double until)
    {
        // Steps of 0.05 add up with small rounding errors; the margin keeps a clock that stands a
        // hair below the target from running one more frame.
        while (frames->frame && media.now() < until - 1e-9) {
            media.advance(0.05);
            frames->frame(media.now());
        }
        // The frames may already have carried the clock past the target, and time must not run
        // backwards.
        media.set(std::max(media.now(), until));
    }
};

TEST_F(Picture, aFaceFadesInOverHalfASecondThenTheFramesStop)
{
    ASSERT_NE(picture.scene(), nullptr);
    EXPECT_EQ(picture.scene()->found(), 0);
    picture.read(MouthPose::rest(), true);
    ASSERT_TRUE(picture.isFading());
    runUntil(20.25);
    // Found grows by one per second: five frames after the start at 20 it stands at 0.25, and it
    // reaches its limit of 0.5 at 20.5.
    EXPECT_NEAR(picture.found(), 0.25, 1e-9);
    EXPECT_NEAR(picture.scene()->found(), 0.25, 1e-9);
    runUntil(21);
    EXPECT_EQ(picture.found(), 0.5);
    EXPECT_FALSE(picture.isFading());
}

TEST_F(Picture, aShortLossKeepsTheFaceAndALastingOneFadesAfterTheGrace)
{
    picture.read(MouthPose::rest(), true);
    runUntil(21);
    ASSERT_EQ(picture.found(), 0.5);

    picture.read(MouthPose::rest(), false); // at 21
    runUntil(21.3);
    // The face is back 0.3 seconds after the loss, within the grace, so the pending fade is
    // dropped and found does not dip.
    picture.read(MouthPose::rest(), true);
    runUntil(21.5);
    EXPECT_EQ(picture.found(), 0.5);
    EXPECT_FALSE(picture.isFading());

    picture.read(MouthPose::rest(), false); // at 21.5
    runUntil(21.85);
    EXPECT_EQ(picture.found(), 0.5); // the grace
    // Fading already counts as under way during the grace, although found has not moved yet; the
    // frames must run to notice when the grace ends.
    ASSERT_TRUE(picture.isFading());
    runUntil(22.15);
    // Half of the fade is gone 0.65 seconds after the loss, which puts the start of the fade near
    // 21.9. Frames fall on a grid of 0.05, hence the tolerance.
    EXPECT_NEAR(picture.found(), 0.25, 0.05 + 1e-9); // within one frame
    runUntil(22.3);
    EXPECT_GT(picture.found(), 0);
    runUntil(22.5);
    EXPECT_EQ(picture.found(), 0);
    EXPECT_FALSE(picture.isFading());
    EXPECT_EQ(picture.scene()->found(), 0);
}

TEST_F(Picture, theFirstDrawSetsEveryMovingDotAndLipColour)
{
    const LiveFaceScene& scene = *picture.scene();
    EXPECT_GT(scene.moving().size(), 100u);
    // NaN in a dot's first value would mean that the first draw did not reach it.
    for (const auto& from : scene.drawnFrom())
        ASSERT_FALSE(std::isnan(from[0]));
    const Rgb ink = rgb(scene.tokens().ink);
    for (const auto& step : scene.lipSteps())
        ASSERT_EQ(step, ink);
    EXPECT_EQ(scene.lips().size(), 151u);
}

TEST_F(Picture, atRestWithoutAFaceTheLipsAreInkAndTheBracketsHidden)
{
    const LiveFaceScene& scene = *picture.scene();
    EXPECT_EQ(scene.bracket().opacity(), 0);
    // Wide open corners with arms of 22.
    const QPainterPath corner = scene.corners()[0]->value(u"path").value<QPainterPath>();
    // The corner's path starts at the foot of its upright arm and ends on the top edge, so the
    // difference in height is the arm's length.
    EXPECT_NEAR(corner.elementAt(0).y - corner.elementAt(5).y, 22, 1e-9);
    const QColor ink = scene.tokens().ink;
    const QColor lip = scene.lips().front()->value(u"backgroundColor").value<QColor>();
    EXPECT_EQ(rgb(lip), rgb(ink));
}

TEST_F(Picture, aNewPoseMovesOnlyTheDotsThatMoved)
{
    LiveFaceScene& scene = *picture.scene();
    // This has to be a copy, since the next reading changes the scene's own list.
    const auto before = scene.drawnFrom();
    picture.read(MouthPose { 0.7, 0.7, 0, 0, 0 }, false);
    int changed = 0;
    for (std::size_t i = 0; i < before.size(); ++i)
        changed += before[i] != scene.drawnFrom()[i];
    EXPECT_GT(changed, 20);
    EXPECT_LT(changed, int(before.size()));
    // Back at rest every dot is placed exactly where it started.
    picture.read(MouthPose::rest(), false);
    // Exact equality holds only if positions are worked out from the pose afresh; adding up
    // movements would leave rounding errors behind.
    EXPECT_EQ(scene.drawnFrom(), before);
}

TEST_F(Picture, theAppearanceRebuildsTheScene)
{
    const int draws = picture.scene()->draws();
    appearance.setChoice(true);
    EXPECT_TRUE(picture.scene()->tokens().dark);
    // The scene is fetched again after the switch instead of being held across it, and must have
    // drawn at least once more than before.
    EXPECT_GT(picture.scene()->draws(), draws);
}

TEST_F(Picture, rendersAtRestAndOpenMouthedWithAFaceFound)
{
    for (bool dark : { false, true }) {
        appearance.setChoice(dark);
        LiveFaceScene& scene = *picture.scene();
        // Setting found on the scene itself needs neither clock nor frames, so both pictures are
        // the same on every run.
        scene.setFound(0);
        scene.setMouth(MouthPose::rest());
        EXPECT_TRUE(veltrin::testing::saveRender(
            veltrin::testing::renderOn(scene, scene.tokens(), 0), QStringLiteral("live-rest"), dark));
        scene.setFound(0.5);
        scene.setMouth(MouthPose { 0.6, 0.7, 0.1, 0.3, 0.2 });
        EXPECT_EQ(scene.bracket().opacity(), 1);
        EXPECT_TRUE(veltrin::testing::saveRender(
            veltrin::testing::renderOn(scene, scene.tokens(), 0), QStringLiteral("live-open-found"), dark));
    }
}

} // namespace
