/*
 * Puts the silence scene at chosen story times with show(t) and reads poses, colours, opacities
 * and frames back from its layers. Each test makes its own scene, so no time shown in one carries
 * over to another. The helpers turn layer properties into values that can be compared directly.
 * One test goes through prepare() instead, which turns the story into keyframes, and the last one
 * saves pictures of four moments.
 */
#include "onboarding/SceneLine.hpp"
#include "onboarding/SilenceScene.hpp"
#include "onboarding/tests/Renders.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/ShapeLayer.hpp"
#include "ui/OKLab.hpp"

#include <gmock/gmock.h>

using namespace veltrin;
using platform::Layer;

namespace {

const QColor pinkAccent = srgb(0xFF2D55);

std::shared_ptr<SilenceScene> silence(bool dark = false)
{
    return FeatureScene::create<SilenceScene>(SceneTokens::make(pinkAccent, dark));
}

// The property comes back as a QVariant; a layer without a background colour gives an invalid
// QColor, which equals none of the expected ones.
QColor colourOf(const Layer& layer)
{
    return layer.value(u"backgroundColor").value<QColor>();
}

// Channels run from 0 to 255 here and fromRgbF takes 0 to 1. The results are compared with ==, so
// they must round to the same stored channels as the scene's own colours.
QColor fromRgb(const Rgb& c)
{
    return QColor::fromRgbF(float(c[0] / 255), float(c[1] / 255), float(c[2] / 255));
}

// Keeps the layers' order, so that ElementsAre can match entry i to word or caret i.
std::vector<double> opacities(const std::vector<std::shared_ptr<Layer>>& layers)
{
    std::vector<double> out;
    for (const auto& layer : layers)
        out.push_back(layer->opacity());
    return out;
}

TEST(SilenceScene, hasItsLayersInOrder)
{
    const auto scene = silence();
    EXPECT_EQ(scene->skin().size(), LowerFace::shared().shown.size());
    EXPECT_EQ(scene->nose().size(), 8u);
    EXPECT_EQ(scene->lips().size(), 151u);
    EXPECT_EQ(scene->corners().size(), 4u);
    EXPECT_EQ(scene->words().size(), 5u);
    EXPECT_EQ(scene->carets().size(), 5u);
    // Bottom to top: skin, nose, lips, bracket, words, carets.
    const auto& layers = scene->sublayers();
    EXPECT_EQ(layers.front(), scene->skin().front());
    // The skin fills the indices from 0 to its size less one, so the nose begins at the index
    // equal to that size.
    EXPECT_EQ(layers[scene->skin().size()], scene->nose().front());
    EXPECT_EQ(layers.back(), scene->carets().back());
    // Five words and five carets lie above the bracket, which makes it the eleventh layer from the
    // top.
    EXPECT_EQ(layers[layers.size() - 11].get(), &scene->bracket());
}

TEST(SilenceScene, atTimeZeroTheHeadIsTurnedAwayAndNothingIsTyped)
{
    const auto scene = silence();
    scene->show(0);
    ASSERT_NE(scene->maps(), nullptr);
    EXPECT_EQ(scene->maps()->pose(), Pose(-0.2, 0.02, 0.9));
    const QColor ink = fromRgb(rgb(scene->tokens().ink));
    for (const auto& lip : scene->lips())
        EXPECT_EQ(colourOf(*lip), ink);
    EXPECT_EQ(scene->bracket().opacity(), 0);
    EXPECT_THAT(opacities(scene->words()), ::testing::Each(0.0));
    EXPECT_THAT(opacities(scene->carets()), ::testing::Each(0.0));
    // Closed lips: the mouthing starts at 0.32 s.
    EXPECT_EQ(SilenceScene::opening(0), 0);
    EXPECT_EQ(SilenceScene::opening(0.32), 0);
    // 0.5 lies between the two moments at which the lips are exactly closed, 0.32 and 1.52, so the
    // mouth has to be open there.
    EXPECT_GT(SilenceScene::opening(0.5), 0);
    EXPECT_EQ(SilenceScene::opening(1.52), 0);
}

TEST(SilenceScene, theFinalPictureIsAtRestColouredFramedAndTyped)
{
    const auto scene = silence();
    scene->show(1.62);
    EXPECT_EQ(scene->maps()->pose(), Pose(-0.44, 0.07, 1));
    EXPECT_EQ(scene->bracket().opacity(), 1);
    EXPECT_THAT(opacities(scene->words()), ::testing::Each(1.0));
    // Each caret gives way to the next as the typing moves on, so only the one after the last word
    // is left.
    EXPECT_THAT(opacities(scene->carets()), ::testing::ElementsAre(0, 0, 0, 0, 1));
    // The lips run from the accent at one corner toward the second accent.
    const auto& tokens = scene->tokens();
    EXPECT_EQ(colourOf(*scene->lips().front()), fromRgb(rgb(tokens.accentInk)));
    // The brackets hug the lips: arms of 10 at full closing.
    const QPainterPath corner = scene->corners()[0]->value(u"path").value<QPainterPath>();
    // A QPainterPath counts a cubic curve as three elements, so index 5 moves if the corner is
    // drawn with other segments.
    EXPECT_NEAR(corner.elementAt(0).y - corner.elementAt(5).y, 10, 1e-9);
}

TEST(SilenceScene, wordsAndTheCaretFollowTheTimeline)
{
    const auto scene = silence();
    scene->show(0.9); // "Typed" and "this" shown, "without" not yet
    EXPECT_THAT(opacities(scene->words()), ::testing::ElementsAre(1, 1, 0, 0, 0));
    EXPECT_THAT(opacities(scene->carets()), ::testing::ElementsAre(0, 1, 0, 0, 0));
    // Goes back in time on the same scene: show() must work from t alone and not from what was
    // shown before.
    scene->show(0.63); // "Typed" appearing, the caret not yet after it
    EXPECT_NEAR(scene->words()[0]->opacity(), 1 / 7.0, 1e-9);
    EXPECT_THAT(opacities(scene->carets()), ::testing::Each(0.0));
    // Counted from 2.2, the begin time the sampling test expects for this caret's animation, 2.5
    // is 0.3 s in and still on, while 2.7 is 0.5 s in, where it goes off.
    scene->show(2.5); // blinking: on for 0.5 s, then off
    EXPECT_EQ(scene->carets().back()->opacity(), 1);
    scene->show(2.7);
    EXPECT_EQ(scene->carets().back()->opacity(), 0);
}

TEST(SilenceScene, theStoryRepeatsEveryDwell)
{
    const auto scene = silence();
    const auto values = [&](double t) {
        scene->show(t);
        QList<QVariant> out;
        // Reads each tracked layer property in a fixed order, so two lists are equal only if the
        // whole picture is.
        for (const auto& [layer, key] : scene->tracked())
            out.append(layer->value(key));
        return out;
    };
    // The paired times are 3 s apart. All four are exact in binary, so taking 3 s off leaves no
    // rounding error and the values can be compared without a tolerance.
    EXPECT_EQ(values(0.5), values(3.5));
    EXPECT_EQ(values(1.25), values(4.25));
    // Guards the two checks above, which a scene that never changed would also pass.
    EXPECT_NE(values(0.5), values(1.25));
}

TEST(SilenceScene, caretsStandAtTheEndsOfTheWordsFromTheTextsLayout)
{
    const auto scene = silence();
    const QString first = QStringLiteral("Typed this");
    const double w0 = SceneLine::advance(first, SceneLine::Style::display);
    const double w1 = SceneLine::advance(QStringLiteral("without a sound."), SceneLine::Style::display);
    const auto& carets = scene->carets();
    // The offset after five characters, the length of "Typed". The line is centred on x = 136, so
    // it starts at 136 - w0 / 2 and the caret stands that far plus the offset.
    const double typed = SceneLine::offsets(first, SceneLine::Style::display, { 5 }).front();
    EXPECT_NEAR(carets[0]->frame().x(), 136 - w0 / 2 + typed, 1e-9);
    // It lies just right of the word "Typed", before "this".
    const QRectF typedWord = scene->words()[0]->frame();
    EXPECT_NEAR(carets[0]->frame().x(), typedWord.right(), 2.0);
    EXPECT_LT(carets[0]->frame().x(), scene->words()[1]->frame().x());
    EXPECT_NEAR(carets[1]->frame().x(), 136 + w0 / 2, 1e-9);
    EXPECT_NEAR(carets[4]->frame().x(), 136 + w1 / 2, 1e-9);
    EXPECT_EQ(carets[4]->frame().size(), QSizeF(2, 20));
    EXPECT_GT(carets[4]->frame().y(), carets[1]->frame().y());
}

TEST(SilenceScene, theAppearanceChangesShadingNotGeometry)
{
    const auto light = silence(false);
    const auto dark = silence(true);
    light->show(1.0);
    dark->show(1.0);
    int differentScale = 0;
    for (std::size_t i = 0; i < light->skin().size(); ++i) {
        const auto a = light->skin()[i]->transform();
        const auto b = dark->skin()[i]->transform();
        ASSERT_EQ(a.translationX, b.translationX);
        ASSERT_EQ(a.translationY, b.translationY);
        // Adds one for each layer whose scale differs. More than half must differ, not every one,
        // as a spot can be shaded alike in both appearances.
        differentScale += a.scaleX != b.scaleX;
    }
    EXPECT_GT(differentScale, int(light->skin().size()) / 2);
}

TEST(SilenceScene, isSampledAtThirtyPerSecondWithTheBlinkingCaret)
{
    const auto scene = silence();
    scene->show(0);
    // Sampling runs through the story's times, yet the scene must afterwards show the moment it
    // showed before, which the last check reads from the pose.
    scene->prepare();
    ASSERT_TRUE(scene->isSampled());
    const auto& placed = *scene->sampled();
    const auto* keyframes = dynamic_cast<const platform::KeyframeAnimation*>(placed.front().second.get());
    ASSERT_NE(keyframes, nullptr);
    // 1.62 s at 30 per second is 48.6 steps, rounded up to 49, and the sample at time zero makes
    // 50.
    EXPECT_EQ(keyframes->keyTimes.size(), 50);
    EXPECT_EQ(placed.back().first, scene->carets().back());
    EXPECT_EQ(placed.back().second->beginTime, 2.2);
    EXPECT_EQ(scene->maps()->pose(), Pose(0.0)); // still showing t = 0
}

TEST(SilenceScene, rendersEachMomentInBothAppearances)
{
    for (bool dark : { false, true }) {
        const auto scene = silence(dark);
        for (double t : { 0.0, 0.5, 0.9, 1.62 }) {
            scene->show(t);
            // The drawing time stays 0 because show(t) has already put the moment into the layers.
            // The time goes into the name, as in "silence-0.5".
            const QImage image = veltrin::testing::renderOn(*scene, scene->tokens(), 0);
            EXPECT_TRUE(veltrin::testing::saveRender(image, QStringLiteral("silence-%1").arg(t), dark));
        }
    }
}

} // namespace
