/*
 * Checks the speed scene in two parts: how a list of keys is laid out as keycaps, and how the
 * story runs from the press to the typed lines. Keys are set before the scene is shown, since they
 * decide the number, size and scale of the caps. The story tests then call show(t) and read the
 * layers: the caps go down, shrink into a caret and hand over to it, while a comet runs along its
 * path. Further tests check that equal keys and repeated shadows cost no new work.
 */
#include "onboarding/SpeedScene.hpp"
#include "onboarding/tests/Renders.hpp"
#include "platform/layers/Layer.hpp"
#include "ui/OKLab.hpp"

#include <gmock/gmock.h>

using namespace veltrin;
using K = SceneKey::Kind;

namespace {

// Without keys the scene gets an empty list, which it pictures as the function key alone.
std::shared_ptr<SpeedScene> speed(const QList<SceneKey>& keys = {}, bool dark = false)
{
    auto scene = FeatureScene::create<SpeedScene>(SceneTokens::make(srgb(0xFF2D55), dark));
    scene->setKeys(keys);
    return scene;
}

const QList<SceneKey> controlOptionCommandSpace { SceneKey::of(K::control), SceneKey::of(K::option),
    SceneKey::of(K::command), SceneKey::key(QStringLiteral("Space")) };

// A layer's position is the middle of its face here, so half the size is taken off to get the top
// left corner.
QRectF faceOf(const SpeedScene::Keycap& cap)
{
    return QRectF(cap.face->position() - QPointF(cap.face->bounds().width() / 2, cap.face->bounds().height() / 2),
        cap.face->bounds().size());
}

TEST(SpeedScene, theFunctionKeyAloneIsOneKeycapCentredAtTheBottom)
{
    for (const auto& keys : { QList<SceneKey> {}, QList<SceneKey> { SceneKey::of(K::function) } }) {
        const auto scene = speed(keys);
        ASSERT_EQ(scene->caps().size(), 1u);
        EXPECT_EQ(scene->scale(), 1.0);
        const auto& cap = scene->caps().front();
        // Centred in a width of 272: (272 - 62) / 2 = 105 on the left, and 105 + 31 = 136 in the
        // middle.
        EXPECT_EQ(cap.rest, QRectF(105, 189, 62, 62));
        EXPECT_EQ(cap.rest.center(), QPointF(136, 220));
        // "ctrl" at the bottom left, in both tones.
        ASSERT_EQ(cap.marks.size(), 2u);
        EXPECT_EQ(cap.marks[0].corner, QPointF(0, 1));
        EXPECT_EQ(cap.marks[1].corner, QPointF(0, 1));
        // The second mark is the same legend in the other tone, lying in the same corner; the
        // press swaps the two by opacity.
        EXPECT_EQ(cap.marks[1].tone, 1);
    }
}

TEST(SpeedScene, aLongShortcutIsScaledToTheWidthAndCentred)
{
    const auto scene = speed(controlOptionCommandSpace);
    ASSERT_EQ(scene->caps().size(), 4u);
    // The caps take 62 + 62 + 80 + 170 = 374 and the three gaps of 10 between them 30, together
    // 404. That is more than the 240 available, so caps and gaps shrink alike, to about 0.594.
    const double s = 240.0 / 404.0;
    EXPECT_DOUBLE_EQ(scene->scale(), s);
    const double widths[] = { 62, 62, 80, 170 };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_NEAR(scene->caps()[i].rest.width(), widths[i] * s, 1e-9);
        EXPECT_NEAR(scene->caps()[i].rest.height(), 62 * s, 1e-9);
    }
    // 16 and 256 are the ends of the 240 available, the same margin on both sides of 272.
    EXPECT_NEAR(scene->caps().front().rest.left(), 16, 1e-9);
    EXPECT_NEAR(scene->caps().back().rest.right(), 256, 1e-9);
    // "space" is centred on the middle of its x-height.
    const auto& space = scene->caps().back().marks.front();
    EXPECT_EQ(space.corner, QPointF(0.5, 0.5));
}

TEST(SpeedScene, wideKeysTakeTheirUnits)
{
    const auto scene = speed({ SceneKey::of(K::shift), SceneKey::key(QStringLiteral("Return")) });
    // One and a half units of 62, plus half of the gap of 10 that the extra half unit spans: 98.
    // Two such caps and a gap take 206, less than 240, so nothing is scaled and the widths can be
    // compared exactly.
    EXPECT_EQ(scene->caps()[0].rest.width(), 62 * 1.5 + 5);
    EXPECT_EQ(scene->caps()[1].rest.width(), 62 * 1.5 + 5);
    EXPECT_EQ(scene->caps()[0].marks[0].corner, QPointF(0, 1)); // "shift" at the bottom left
}

TEST(SpeedScene, keysGoDownThenCollapseIntoTheCaret)
{
    const auto scene = speed();
    const auto& cap = scene->caps().front();
    // Both times come before the press: the first picture and the last moment at which the keys
    // are still up.
    for (double t : { 0.0, 0.22 }) {
        scene->show(t);
        EXPECT_EQ(cap.onFace->opacity(), 0) << t;
        EXPECT_EQ(scene->keyGroup().position(), QPointF(136, 140 - 1.75)) << t;
        EXPECT_EQ(scene->keyGroup().opacity(), 1);
        EXPECT_EQ(scene->caret().opacity(), 0);
        EXPECT_EQ(scene->comet().opacity(), 0);
        EXPECT_EQ(scene->out().opacity(), 0);
        EXPECT_EQ(cap.marks[0].layer->opacity(), 1); // ink legends
        EXPECT_EQ(cap.marks[1].layer->opacity(), 0);
    }
    scene->show(0.4);
    EXPECT_EQ(cap.onFace->opacity(), 1);
    // The group travels 3.5 in all, from 1.75 above y = 140 to 1.75 below, and the legends have
    // changed tone by the time it is down.
    EXPECT_EQ(scene->keyGroup().position(), QPointF(136, 140 + 1.75));
    EXPECT_EQ(cap.marks[0].layer->opacity(), 0);
    EXPECT_EQ(cap.marks[1].layer->opacity(), 1);

    scene->show(1.4);
    EXPECT_EQ(scene->keyGroup().opacity(), 0);
    EXPECT_EQ(scene->caret().opacity(), 1);
    EXPECT_EQ(scene->caret().position(), QPointF(136, 220));
    EXPECT_EQ(scene->caret().bounds(), QRectF(0, 0, 2, 28));
    // The face has shrunk to the caret's own 2 by 28 by the time the group is hidden, so the caret
    // takes over a shape of the same size.
    EXPECT_NEAR(faceOf(cap).width(), 2, 1e-9); // collapsed
    EXPECT_NEAR(faceOf(cap).height(), 28, 1e-9);
    EXPECT_EQ(scene->out().opacity(), 1);

    scene->show(2.0);
    // Now at the end of the second line: half its width from the middle, and 3 more.
    EXPECT_NEAR(scene->caret().position().x(), 136 + scene->half2() + 3, 1e-9);
    EXPECT_NEAR(scene->caret().position().y(), 240.5, 1e-9);
    EXPECT_EQ(scene->caret().bounds().height(), 21);
    EXPECT_EQ(scene->caret().opacity(), 1);
    // Both lines fully open.
    for (const auto& line : scene->lines())
        EXPECT_NEAR(line.layer->bounds().width(), line.width, 1e-9);
}

TEST(SpeedScene, theCometRacesAndComesToRestAfterTwoLaps)
{
    const auto scene = speed();
    scene->show(0.9);
    EXPECT_GT(scene->comet().opacity(), 0.99);
    // strokeEnd is a fraction of the path's length; times 300 it becomes a distance along the
    // path. The last segment carries the head.
    const double head = scene->segments().back()->value(u"strokeEnd").toDouble() * 300;
    EXPECT_NEAR(head, 0.5 * 70 + 36 + 0.15, 1e-6);
    scene->show(2.0);
    EXPECT_EQ(scene->comet().opacity(), 0);
    // At rest every segment starts at the same point, 200 of 300 along the path.
    for (const auto& segment : scene->segments())
        EXPECT_NEAR(segment->value(u"strokeStart").toDouble() * 300, 200, 1e-9);
}

TEST(SpeedScene, equalKeysDoNotRebuild)
{
    const auto scene = speed(controlOptionCommandSpace);
    // Read after speed() has set the keys, so that only later builds are counted.
    const int builds = scene->builds();
    scene->setKeys(controlOptionCommandSpace);
    EXPECT_EQ(scene->builds(), builds);
    scene->setKeys({ SceneKey::of(K::function) });
    EXPECT_EQ(scene->builds(), builds + 1);
    EXPECT_EQ(scene->caps().size(), 1u);
}

TEST(SpeedScene, dropShadowsAreDrawnOncePerPressStep)
{
    const auto scene = speed();
    const QImage first = scene->dropImage(24);
    // An equal cacheKey means the same image data, not merely equal pixels, so the shadow was kept
    // and not drawn again.
    EXPECT_EQ(scene->dropImage(24).cacheKey(), first.cacheKey());
    EXPECT_NE(scene->dropImage(0).cacheKey(), first.cacheKey());
    EXPECT_FALSE(first.isNull());
    // Two seconds at 60 per second, with the sample at time zero. Shadows kept by press step need
    // not be drawn anew for each of them.
    scene->prepare(); // 121 paints
    EXPECT_TRUE(scene->isSampled());
}

TEST(SpeedScene, rendersEachMomentInBothAppearances)
{
    for (bool dark : { false, true }) {
        // The name keeps the two key lists apart in the saved pictures, as in "speed-combo-0.9".
        for (const auto& [name, keys] :
            { std::pair { "fn", QList<SceneKey> {} }, std::pair { "combo", controlOptionCommandSpace } }) {
            const auto scene = speed(keys, dark);
            for (double t : { 0.0, 0.3, 0.9, 1.45, 2.0 }) {
                scene->show(t);
                EXPECT_TRUE(veltrin::testing::saveRender(veltrin::testing::renderOn(*scene, scene->tokens(), 0),
                    QStringLiteral("speed-%1-%2").arg(QLatin1String(name)).arg(t), dark));
            }
        }
    }
}

} // namespace
