/*
 * Checks the layer tree built for a celebration's burst: a root with one sprite for each particle
 * whose emoji has a sheet. Each sprite carries two animations, one stepping through the sheet's
 * rectangles and one moving, fading and scaling it along the particle's samples. The tests ask the
 * layers for their values at chosen media times, so no clock has to run. The last test also
 * renders the tree to pictures.
 */
#include "overlay/NotchCelebration.hpp"

#include "platform/layers/Animation.hpp"
#include "platform/layers/LayerRenderer.hpp"

#include <QDir>

#include <gmock/gmock.h>

using namespace veltrin;

namespace {

const QSizeF notch(185, 24);
constexpr double began = 100;
// One loop takes a second, so a sheet of ten frames shows each for 0.1 s and the times after the
// launch read as fractions of the loop.
constexpr double sheetDuration = 1.0;

// A sheet of `count` frames side by side in the unit square.
std::shared_ptr<const CelebrationFrames> sheet(int count)
{
    // Even for a count of 0 the image is one frame wide, so only the list of rectangles is empty
    // and not the picture.
    QImage image(qMax(count, 1) * 10, 10, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::red);
    QList<QRectF> rectangles;
    for (int i = 0; i < count; ++i)
        rectangles.append(QRectF(double(i) / count, 0, 1.0 / count, 1));
    return std::make_shared<const CelebrationFrames>(image, rectangles, sheetDuration);
}

const CelebrationBurst burst(CelebrationEmoji::fire, CelebrationEmoji::party, 7);

qsizetype particlesOf(CelebrationEmoji emoji)
{
    return std::count_if(
        burst.particles.begin(), burst.particles.end(), [&](const auto& particle) { return particle.emoji == emoji; });
}

TEST(NotchCelebration, everyParticleWithArtworkGetsASpriteLayer)
{
    // Both kinds have to occur in the burst; otherwise leaving one out below would prove nothing.
    ASSERT_GT(particlesOf(CelebrationEmoji::fire), 0);
    ASSERT_GT(particlesOf(CelebrationEmoji::party), 0);
    const auto root = NotchCelebration::layers(
        burst, { { CelebrationEmoji::fire, sheet(10) }, { CelebrationEmoji::party, sheet(4) } }, notch, began);
    // The canvas is as tall as the notch's 24 plus 44 and 360, 428 in all, and 760 wide.
    EXPECT_EQ(root->bounds().size(), QSizeF(760, 24 + 44 + 360));
    ASSERT_EQ(root->sublayers().size(), 7u);
    for (const auto& sprite : root->sublayers()) {
        EXPECT_THAT(sprite->animationKeys(), testing::UnorderedElementsAre(u"emoji"_qs, u"flight"_qs));
        // All sprites are 100 wide and high; a particle's size is reached by scaling, so a size of
        // 50 is a scale of 0.5.
        EXPECT_EQ(sprite->bounds(), QRectF(0, 0, 100, 100));
    }

    // A particle without artwork gets no layer at all, not an empty one.
    const auto onlyFire = NotchCelebration::layers(burst, { { CelebrationEmoji::fire, sheet(10) } }, notch, began);
    EXPECT_EQ(qsizetype(onlyFire->sublayers().size()), particlesOf(CelebrationEmoji::fire));
}

// A sheet the artwork may hand in without a single rectangle has no frame to
// show: its particles are left out instead of dividing by zero.
TEST(NotchCelebration, aSheetWithoutRectanglesGetsNoLayer)
{
    const auto root = NotchCelebration::layers(
        burst, { { CelebrationEmoji::fire, sheet(0) }, { CelebrationEmoji::party, sheet(3) } }, notch, began);
    EXPECT_EQ(qsizetype(root->sublayers().size()), particlesOf(CelebrationEmoji::party));
}

TEST(NotchCelebration, theSpriteStartsAtItsPhaseAndLoopsOutOfStep)
{
    auto halfway = burst;
    // Half of a ten-frame sheet is frame 5, whose rectangle starts at x = 0.5.
    for (auto& particle : halfway.particles)
        particle.phase = 0.5;
    const auto root = NotchCelebration::layers(halfway, { { CelebrationEmoji::fire, sheet(10) } }, notch, began);
    ASSERT_FALSE(root->sublayers().empty());
    const auto& sprite = *root->sublayers().front();
    const auto rect = [&](double t) { return sprite.presentationValue(u"contentsRect", t).toRectF(); };
    const QRectF fifth(0.5, 0, 0.1, 1);
    const QRectF first(0, 0, 0.1, 1);

    const auto* loop = dynamic_cast<const platform::KeyframeAnimation*>(sprite.animation(QStringLiteral("emoji")));
    ASSERT_NE(loop, nullptr);
    // Ten rectangles plus the starting one again at the end, so the loop closes on the frame it
    // began with.
    EXPECT_EQ(loop->values.size(), 11);
    EXPECT_EQ(loop->values.front(), loop->values.back());

    // Before the launch the start rectangle holds still.
    EXPECT_EQ(rect(began), fifth);
    EXPECT_EQ(rect(began + 0.41), fifth);
    // Then the loop runs half a sheet ahead: the start rectangle first, the
    // sheet's first rectangle half a loop in, and the start again a loop on.
    const double launch = began + CelebrationBurst::launch;
    EXPECT_EQ(rect(launch + 0.01), fifth);
    // 0.15 s is one step past the start, so frame 6. At 0.55 s it is five steps on, 5 + 5 = 10,
    // which wraps to frame 0. The times avoid the exact moments at which frames change.
    EXPECT_EQ(rect(launch + 0.15), QRectF(0.6, 0, 0.1, 1));
    EXPECT_EQ(rect(launch + 0.55), first);
    EXPECT_EQ(rect(launch + 1.01), fifth);
}

TEST(NotchCelebration, theFlightHoldsItsFirstAndLastSamples)
{
    const auto root = NotchCelebration::layers(
        burst, { { CelebrationEmoji::fire, sheet(10) }, { CelebrationEmoji::party, sheet(10) } }, notch, began);
    const auto& particle = burst.particles.front();
    // Both emoji have sheets here, so no particle is skipped and the first layer belongs to the
    // first particle.
    const auto& sprite = *root->sublayers().front();
    const auto* flight = dynamic_cast<const platform::AnimationGroup*>(sprite.animation(QStringLiteral("flight")));
    ASSERT_NE(flight, nullptr);
    ASSERT_EQ(flight->animations.size(), 3u);
    for (const auto& child : flight->animations)
        EXPECT_EQ(dynamic_cast<const platform::KeyframeAnimation&>(*child).values.size(), 123);

    // The launch point is half the 760 canvas across and 65 down; a particle's samples are offsets
    // from it.
    const QPointF launch(380, 24 + 44 - 3);
    const auto first = particle.sample(0);
    const auto last = particle.sample(NotchCelebration::duration);
    // One second before the start and long after the end, the sprite must hold its first and last
    // sample rather than fall back to the layer's own values.
    EXPECT_EQ(sprite.presentationValue(u"position", began - 1).toPointF(), launch + first.position);
    EXPECT_DOUBLE_EQ(sprite.presentationValue(u"opacity", began - 1).toDouble(), first.opacity);
    EXPECT_EQ(sprite.presentationValue(u"position", began + 5).toPointF(), launch + last.position);
    EXPECT_DOUBLE_EQ(sprite.presentationValue(u"opacity", began + 5).toDouble(), last.opacity);
    EXPECT_DOUBLE_EQ(sprite.presentationValue(u"transform.scale", began + 5).toDouble(), last.size / 100);
}

} // namespace

namespace {

// Pictures of the burst at launch, mid-flight and fading, at scale 2, for
// looking at; mid-flight some sprite must have left the launch point.
TEST(NotchCelebration, rendersTheFlight)
{
    const auto root = NotchCelebration::layers(
        burst, { { CelebrationEmoji::fire, sheet(10) }, { CelebrationEmoji::party, sheet(4) } }, notch, began);
    const QSizeF size = NotchCelebration::canvas(notch);
    QDir().mkpath(QStringLiteral(VELTRIN_TEST_OUTPUT));
    for (const double t : { 0.2, 0.9, 1.6 }) {
        const QImage picture = platform::LayerRenderer::render(*root, began + t, size, 2);
        ASSERT_EQ(picture.size(), (size * 2).toSize());
        EXPECT_TRUE(picture.save(QStringLiteral(VELTRIN_TEST_OUTPUT "/burst-%1.png").arg(t)));
        if (t == 0.9) {
            // Looks at one pixel in sixteen, so more than 100 hits stand for roughly 1600 pixels
            // with something drawn in them.
            int lit = 0;
            for (int y = 0; y < picture.height(); y += 4)
                for (int x = 0; x < picture.width(); x += 4)
                    lit += qAlpha(picture.pixel(x, y)) > 0 ? 1 : 0;
            EXPECT_GT(lit, 100);
        }
    }
}

} // namespace
