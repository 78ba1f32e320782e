/*
 * Checks the story of two boxes at chosen moments: both rise to 12 units, then plates press one of
 * them down in steps until it stands at 70 percent and changes from stone to the accent's tone.
 * Each test builds a scene, calls show with a time in seconds and reads the layers' opacities,
 * colours and paths. The shadow image is tested by itself, and the last test saves pictures for
 * both appearances.
 */
#include "onboarding/ModelScene.hpp"
#include "onboarding/tests/Renders.hpp"
#include "platform/layers/Layer.hpp"

#include <gmock/gmock.h>

using namespace veltrin;

namespace {

std::shared_ptr<ModelScene> model(bool dark = false)
{
    return FeatureScene::create<ModelScene>(SceneTokens::make(srgb(0xFF2D55), dark));
}

QPainterPath pathOf(const platform::ShapeLayer& layer)
{
    return layer.value(u"path").value<QPainterPath>();
}

// The box's height in units, from its left face.
double heightOf(const ModelScene::IsoBox& box)
{
    const QPainterPath left = pathOf(*box.left);
    // One unit is ten scene points, so an upright edge of 120 points gives 12. Scene y grows
    // downward, hence the lower point minus the upper one.
    return (left.elementAt(0).y - left.elementAt(3).y) / 10;
}

TEST(ModelScene, atTimeZeroBothBoxesAreInvisibleAndTheShadowsAtAThird)
{
    const auto scene = model();
    scene->show(0);
    EXPECT_EQ(scene->standard().layer->opacity(), 0);
    EXPECT_EQ(scene->mine().layer->opacity(), 0);
    for (const auto& plate : scene->plates())
        EXPECT_EQ(plate.layer->opacity(), 0);
    // The shadows are there before the boxes, so time zero is not an empty scene.
    EXPECT_NEAR(scene->shadows()[0]->opacity(), 0.35, 1e-12);
    EXPECT_NEAR(scene->shadows()[1]->opacity(), 0.35, 1e-12);
    EXPECT_EQ(scene->ghost().opacity(), 0);
    EXPECT_THAT(scene->yours(), ::testing::SizeIs(4));
    EXPECT_EQ(scene->yours()[0]->opacity(), 1);
    EXPECT_EQ(scene->yours()[3]->opacity(), 0);
}

TEST(ModelScene, atTheEndOfTheRiseBothBoxesAreTwelveUnitsTall)
{
    const auto scene = model();
    scene->show(0.38);
    EXPECT_NEAR(heightOf(scene->standard()), 12, 1e-9);
    EXPECT_NEAR(heightOf(scene->mine()), 12, 1e-9);
    const QRectF a = pathOf(*scene->standard().top).boundingRect();
    const QRectF b = pathOf(*scene->mine().top).boundingRect();
    // Equal top faces show that both boxes have the same footprint, so later differences come from
    // height alone.
    EXPECT_NEAR(a.width(), b.width(), 1e-9);
    EXPECT_NEAR(a.height(), b.height(), 1e-9);
    EXPECT_EQ(scene->standard().layer->opacity(), 1);
    EXPECT_EQ(scene->plates()[0].layer->opacity(), 1); // the first plate falls
    EXPECT_EQ(scene->plates()[1].layer->opacity(), 0);
    EXPECT_EQ(scene->mine().top->value(u"fillColor").value<QColor>(), scene->stone()[0].color());
}

TEST(ModelScene, platesPressTheBoxDownWithAnOvershoot)
{
    const auto scene = model();
    // This press runs from 0.48 to 0.70, and the moment picked, about 0.61, lies 59 percent into
    // it. The box is then squeezed below the 10.8 on which it comes to rest.
    scene->show(0.48 + 0.59 * 0.22);
    EXPECT_LT(heightOf(scene->mine()), 10.8 - 0.1);
    scene->show(0.70);
    EXPECT_NEAR(heightOf(scene->mine()), 10.8, 1e-9);
    scene->show(0.94);
    EXPECT_NEAR(heightOf(scene->mine()), 9.6, 1e-9);
}

TEST(ModelScene, theFinalPictureShowsSeventyPercentInTheAccent)
{
    const auto scene = model();
    scene->show(1.45);
    // Each press takes 1.2 units, a tenth of the full height: 12, 10.8, 9.6, 8.4, and 8.4 / 12 is
    // 0.7.
    EXPECT_NEAR(heightOf(scene->mine()), 8.4, 1e-9);
    EXPECT_NEAR(heightOf(scene->standard()), 12, 1e-9);
    EXPECT_EQ(scene->mine().top->value(u"fillColor").value<QColor>(), scene->tone()[0].color());
    EXPECT_EQ(scene->mine().left->value(u"fillColor").value<QColor>(), scene->tone()[1].color());
    for (const auto& plate : scene->plates())
        EXPECT_EQ(plate.layer->opacity(), 0);
    EXPECT_EQ(scene->ghost().opacity(), 1);
    std::vector<double> labels;
    for (const auto& label : scene->yours())
        labels.push_back(label->opacity());
    EXPECT_THAT(labels, ::testing::ElementsAre(0, 0, 0, 1));
}

TEST(ModelScene, theShadowIsABlurredPolygon)
{
    const QPolygonF square { { 20, 20 }, { 40, 20 }, { 40, 40 }, { 20, 40 } };
    const auto shadow = ModelScene::blurred(square, QColor::fromRgbF(0, 0, 0, 0.5));
    // The blur needs 13 points of room on each side: 20 − 13 = 7, and 20 + 26 = 46. The image has
    // two pixels per point, hence 92.
    EXPECT_EQ(shadow.rect, QRectF(7, 7, 46, 46));
    EXPECT_EQ(shadow.image.size(), QSize(92, 92));
    EXPECT_EQ(qAlpha(shadow.image.pixel(0, 0)), 0);
    EXPECT_NEAR(qAlpha(shadow.image.pixel(46, 46)), 128, 2); // the middle is fully covered
    // Pixel 26 is 13 points into the image, at x = 20, right on the square's edge. The blur leaves
    // about half of the full 128 there.
    EXPECT_LT(qAlpha(shadow.image.pixel(26, 46)), 100); // the edge is soft
    EXPECT_GT(qAlpha(shadow.image.pixel(26, 46)), 20);
}

TEST(ModelScene, rendersEachMomentInBothAppearances)
{
    for (bool dark : { false, true }) {
        const auto scene = model(dark);
        for (double t : { 0.2, 0.6, 1.0, 1.45 }) {
            scene->show(t);
            EXPECT_TRUE(veltrin::testing::saveRender(
                veltrin::testing::renderOn(*scene, scene->tokens(), 0), QStringLiteral("model-%1").arg(t), dark));
        }
    }
}

} // namespace
