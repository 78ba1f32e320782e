/*
 * Covers the playback machinery shared by the scenes, then the text lines and keys drawn in them.
 * A small scene with two layers can play in two ways: a frame link calls it with the current time,
 * or prepare samples its tracked values into keyframe animations beforehand. The tests check that
 * both give the same picture, that each ends on the final frame, and that a rebuild throws away
 * whatever was under way. Line tests look at sizes, word boxes and actual pixels.
 */
#include "onboarding/FeatureScene.hpp"
#include "onboarding/SceneKey.hpp"
#include "onboarding/SceneLine.hpp"
#include "platform/layers/tests/ManualMediaClock.hpp"
#include "ui/Ease.hpp"
#include "ui/SceneTokens.hpp"

#include <gmock/gmock.h>

#include <cmath>
#include <limits>

using namespace veltrin;
using platform::Layer;
using veltrin::testing::ManualMediaClock;

namespace {

// ---- Scene machinery

// Links that only run when the test calls them.
class ManualLinks final : public FrameTickerSource {
public:
    class Link final : public FrameTicker {
    public:
        explicit Link(ManualLinks& owner)
            : owner(owner)
        {
        }
        ~Link() override { invalidate(); }
        // Tests read an empty callback as proof that the scene has let go of its link.
        void invalidate() override { owner.frame = nullptr; }
        ManualLinks& owner;
    };
    std::unique_ptr<FrameTicker> link(std::function<void(double)> f) override
    {
        frame = std::move(f);
        return std::make_unique<Link>(*this);
    }
    std::function<void(double)> frame;
};

// Two layers: `moving` fades in and slides across the story, `still` keeps
// one colour (tracked, never changing).
class TwoLayerScene : public FeatureScene {
public:
    double settleTime;
    double sampleRate;
    int builds = 0;
    std::shared_ptr<Layer> moving;
    std::shared_ptr<Layer> still;

    [[nodiscard]] double settle() const override { return settleTime; }
    [[nodiscard]] double rate() const override { return sampleRate; }

protected:
    // The constructor is protected, so scenes are made through FeatureScene::create, which needs
    // this friendship to reach it.
    friend class FeatureScene;
    TwoLayerScene(const SceneTokens& tokens, double settle, double rate)
        : FeatureScene(tokens)
        , settleTime(settle)
        , sampleRate(rate)
    {
    }

    void build() override
    {
        // Counts the builds, so tests can tell a real rebuild from a call that did nothing.
        ++builds;
        // New layers are made on each build, so a layer pointer kept from before a rebuild no
        // longer belongs to the scene.
        moving = Layer::make();
        moving->setFrame({ 0, 0, 20, 20 });
        still = Layer::make();
        still->setFrame({ 0, 0, 10, 10 });
        addSublayer(moving);
        addSublayer(still);
        // Sampling covers the properties named here; something that apply changes without being
        // tracked would be missing from sampled playback.
        track(moving, { QStringLiteral("opacity"), QStringLiteral("position") });
        track(still, { QStringLiteral("backgroundColor") });
    }
    void apply(double t) override
    {
        // A story of length zero counts as finished, which also avoids dividing by zero.
        const double f = settleTime > 0 ? t / settleTime : 1.0;
        moving->setOpacity(ease::ease(f));
        // The slide is quadratic, so the x position tells the time: 10 at the start, 35 halfway,
        // 110 at the end.
        moving->setPosition({ 10 + 100 * f * f, 10 });
        still->setBackgroundColor(tokens().accentInk);
    }
};

const SceneTokens pink = SceneTokens::make(srgb(0xFF2D55), false);

std::shared_ptr<TwoLayerScene> makeScene(double settle = 1.0, double rate = 10.0)
{
    return FeatureScene::create<TwoLayerScene>(pink, settle, rate);
}

struct SampleCountCase {
    const char* name;
    double settle;
    double rate;
    qsizetype samples;
};

class SampleCounts : public ::testing::TestWithParam<SampleCountCase> { };

TEST_P(SampleCounts, takeCeilOfSettleTimesRatePlusOneAndEndAtOne)
{
    const auto scene = makeScene(GetParam().settle, GetParam().rate);
    scene->prepare();
    ASSERT_TRUE(scene->isSampled());
    const auto& sampled = *scene->sampled();
    ASSERT_EQ(sampled.size(), 2u); // opacity and position; the unchanging colour is skipped
    const auto* keyframes = dynamic_cast<const platform::KeyframeAnimation*>(sampled[0].second.get());
    ASSERT_NE(keyframes, nullptr);
    // For silence, 1.62 × 30 = 48.6 is rounded up to 49 steps, which need 50 samples. The shortest
    // case has 0.3 of a step and still gets two samples, a start and an end.
    EXPECT_EQ(keyframes->values.size(), GetParam().samples);
    // The last sample must sit exactly on the end even where the length is no whole number of
    // steps; otherwise the animation would stop short of the final picture.
    EXPECT_EQ(keyframes->keyTimes.back(), 1.0);
    EXPECT_EQ(keyframes->keyTimes.front(), 0.0);
    EXPECT_EQ(keyframes->duration, GetParam().settle);
    EXPECT_EQ(keyframes->fillMode, platform::FillMode::backwards);
}

INSTANTIATE_TEST_SUITE_P(Scenes, SampleCounts,
    ::testing::Values(SampleCountCase { "silence", 1.62, 30, 50 }, SampleCountCase { "speed", 2.0, 60, 121 },
        SampleCountCase { "model", 1.45, 60, 88 }, SampleCountCase { "belowOneSample", 0.01, 30, 2 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FeatureScene, aNewSceneRestsOnItsFinalPicture)
{
    const auto scene = makeScene();
    EXPECT_EQ(scene->bounds(), QRectF(0, 0, 272, 280));
    EXPECT_DOUBLE_EQ(scene->moving->opacity(), 1.0);
    EXPECT_FALSE(scene->isSampled());
    EXPECT_FALSE(scene->isDriven());
    // Shown is empty until show is called, which keeps a resting scene apart from one that shows
    // time zero.
    EXPECT_FALSE(scene->shown());
    EXPECT_EQ(scene->tracked().size(), 3u);
}

TEST(FeatureScene, prepareRestoresTheStillFrame)
{
    const auto scene = makeScene();
    scene->show(0.0);
    EXPECT_EQ(scene->shown(), 0.0);
    scene->prepare();
    // Sampling applies one time after another to these same layers, so prepare has to put back the
    // frame that was showing, here the start with opacity 0.
    EXPECT_DOUBLE_EQ(scene->moving->opacity(), 0.0);
    EXPECT_EQ(scene->shown(), 0.0);
}

TEST(FeatureScene, drivenAndSampledPlaybackAgreeAtEverySampleTime)
{
    ManualMediaClock clock(100.0);
    const auto links = std::make_shared<ManualLinks>();
    const auto driven = makeScene(1.0, 10.0);
    driven->setHost(links);
    const auto sampled = makeScene(1.0, 10.0);
    // Being prepared decides the way of playing: this scene runs on animations, while the other
    // one has no samples and asks its host for a link.
    sampled->prepare();
    const double start = 100.0;
    driven->play(start);
    ASSERT_TRUE(driven->isDriven());
    sampled->play(start);
    EXPECT_FALSE(sampled->isDriven());
    // Ten samples per second over one second put a sample at each tenth, so the comparison does
    // not depend on how values between samples are filled in.
    for (int i = 0; i <= 10; ++i) {
        const double t = start + i / 10.0;
        ASSERT_TRUE(links->frame) << i;
        links->frame(t);
        for (const auto* key : { u"opacity", u"position" }) {
            const QVariant drivenValue = driven->moving->value(key);
            // The driven scene writes its layers' own values, while the sampled one leaves them
            // alone and shows its movement through the presentation value at a given time.
            const QVariant sampledValue = sampled->moving->presentationValue(key, t);
            if (drivenValue.metaType() == QMetaType::fromType<double>())
                EXPECT_NEAR(sampledValue.toDouble(), drivenValue.toDouble(), 1e-9) << i;
            else
                EXPECT_EQ(sampledValue.toPointF(), drivenValue.toPointF()) << i;
        }
    }
    // The frame at 101.0 is the eleventh and still finds the link; painting the end is what
    // releases it.
    EXPECT_FALSE(driven->isDriven()); // the link is dropped at settle
    EXPECT_FALSE(links->frame);
}

TEST(FeatureScene, aFrameBeforeTheStartPaintsTimeZero)
{
    ManualMediaClock clock(100.0);
    const auto links = std::make_shared<ManualLinks>();
    const auto scene = makeScene();
    scene->setHost(links);
    scene->play(100.0);
    // One second before the start the time would be −1. It has to be held at 0, since the squared
    // slide would otherwise put the layer at its end position.
    links->frame(99.0);
    EXPECT_DOUBLE_EQ(scene->moving->opacity(), 0.0);
}

TEST(FeatureScene, withoutAnyLinkThePlayJumpsToTheEnd)
{
    ManualMediaClock clock(100.0);
    class NoLinks final : public FrameTickerSource {
    public:
        // Stands for a host that has no frame source to offer.
        std::unique_ptr<FrameTicker> link(std::function<void(double)>) override { return nullptr; }
    };
    const auto none = std::make_shared<NoLinks>();
    const auto scene = makeScene();
    scene->setHost(none);
    // A new scene already rests on its end, so it is moved to the start first; otherwise the final
    // check would pass without play doing anything.
    scene->show(0.0);
    scene->play(100.0);
    EXPECT_FALSE(scene->isDriven());
    EXPECT_DOUBLE_EQ(scene->moving->opacity(), 1.0);
}

TEST(FeatureScene, playingSampledAddsCopiesAndCanReplay)
{
    ManualMediaClock clock(100.0);
    const auto scene = makeScene();
    scene->prepare();
    scene->play(100.0);
    EXPECT_EQ(scene->moving->animationKeys(), QStringList({ QStringLiteral("scene.0"), QStringLiteral("scene.1") }));
    // The second play uses the same two keys, so its animations replace the first ones and the
    // count stays at two. They begin again from opacity 0 at 200.
    scene->play(200.0);
    EXPECT_NEAR(scene->moving->presentationValue(u"opacity", 200.0).toDouble(), 0.0, 1e-9);
    EXPECT_EQ(scene->moving->animationCount(), 2);
    EXPECT_TRUE(scene->isSampled());
}

TEST(FeatureScene, rebuildClearsSamplesAndTheLink)
{
    ManualMediaClock clock(100.0);
    const auto links = std::make_shared<ManualLinks>();
    const auto scene = makeScene();
    scene->setHost(links);
    scene->play(100.0);
    ASSERT_TRUE(scene->isDriven());
    scene->rebuild();
    EXPECT_FALSE(scene->isDriven());
    EXPECT_FALSE(links->frame);
    EXPECT_DOUBLE_EQ(scene->moving->opacity(), 1.0);
    scene->prepare();
    ASSERT_TRUE(scene->isSampled());
    scene->rebuild();
    EXPECT_FALSE(scene->isSampled());
    // One build from create and one from each of the two rebuilds.
    EXPECT_EQ(scene->builds, 3);
    // Two sublayers, not six: a rebuild removes the old ones before it adds new ones.
    EXPECT_EQ(scene->sublayers().size(), 2u);
}

TEST(FeatureScene, preparingInPartsGivesTheSameSamplesAndKeepsThePicture)
{
    const auto whole = makeScene(1.0, 10.0); // 11 samples
    whole->prepare();
    const auto parts = makeScene(1.0, 10.0);
    parts->show(0.5);
    // The eleven samples are taken in portions of 4, 4 and 3, so the third call completes them. In
    // between, the scene must look untouched.
    parts->prepare(4);
    EXPECT_FALSE(parts->isSampled());
    EXPECT_EQ(parts->moving->position(), QPointF(35, 10)); // still the picture at 0.5
    parts->prepare(4);
    EXPECT_FALSE(parts->isSampled());
    parts->prepare(4);
    ASSERT_TRUE(parts->isSampled());
    ASSERT_EQ(parts->sampled()->size(), whole->sampled()->size());
    for (std::size_t i = 0; i < whole->sampled()->size(); ++i) {
        const auto* a = dynamic_cast<const platform::KeyframeAnimation*>((*whole->sampled())[i].second.get());
        const auto* b = dynamic_cast<const platform::KeyframeAnimation*>((*parts->sampled())[i].second.get());
        ASSERT_TRUE(a && b);
        // Exact equality requires that both ways sample at identical times, with no time carried
        // over or added up between portions.
        EXPECT_EQ(a->values, b->values);
        EXPECT_EQ(a->keyTimes, b->keyTimes);
    }
    // A rebuild drops a sampling under way.
    const auto dropped = makeScene(1.0, 10.0);
    dropped->prepare(6);
    dropped->rebuild();
    // Six and six would cover the eleven samples if the first portion had survived the rebuild;
    // starting over, six are not enough.
    dropped->prepare(6);
    EXPECT_FALSE(dropped->isSampled());
}

TEST(FeatureScene, prepareWhileDrivenDoesNothing)
{
    ManualMediaClock clock(100.0);
    const auto links = std::make_shared<ManualLinks>();
    const auto scene = makeScene();
    scene->setHost(links);
    scene->play(100.0);
    scene->prepare();
    // Sampling would paint other moments onto the layers that the link is painting at the same
    // time.
    EXPECT_FALSE(scene->isSampled());
}

TEST(FeatureScene, restyleWithEqualTokensDoesNothing)
{
    const auto scene = makeScene();
    scene->prepare();
    auto same = pink;
    // The ink differs, yet no rebuild is expected, so the comparison made by restyle must not take
    // the ink into account.
    same.ink = Qt::green;
    scene->restyle(same);
    EXPECT_EQ(scene->builds, 1);
    EXPECT_TRUE(scene->isSampled());
    // The same accent in the dark look counts as different, so the scene is built anew and its
    // samples, which hold the old colours, are dropped.
    scene->restyle(SceneTokens::make(srgb(0xFF2D55), true));
    EXPECT_EQ(scene->builds, 2);
    EXPECT_FALSE(scene->isSampled());
    EXPECT_TRUE(scene->tokens().dark);
}

// ---- Text lines and keys

TEST(SceneLine, sizesWordsAndImage)
{
    const SceneLine line({ { QStringLiteral("Speak"), SceneLine::Solid { Qt::black } },
                             { QStringLiteral("freely  now"), SceneLine::Gradient { { Qt::red, Qt::blue } } } },
        SceneLine::Style::display, 2.0);
    // The parts carry no space at their border, yet the expected text has one, so the line puts it
    // between them. Two points are added to the rounded width.
    const double width
        = std::ceil(SceneLine::advance(QStringLiteral("Speak freely  now"), SceneLine::Style::display)) + 2;
    EXPECT_NEAR(line.size().width(), width, 1.0);
    EXPECT_EQ(line.size().height(), 24);
    // The scale of 2 applies to the image alone: 24 points of height become 48 pixels, while size
    // and word boxes stay in points.
    EXPECT_EQ(line.image().size(), QSize(int(std::ceil(line.size().width() * 2)), 48));
    ASSERT_EQ(line.words().size(), 3); // two spaces make no empty word
    EXPECT_LT(line.words()[0].right(), line.words()[1].left() + 1.5);
    EXPECT_LT(line.words()[1].right(), line.words()[2].left());
    bool inked = false;
    // Row 24 is the middle of the 48 rows; one pixel with some opacity is enough to prove that
    // text was drawn.
    for (int x = 0; x < line.image().width() && !inked; ++x)
        inked = line.image().pixelColor(x, 24).alpha() > 0;
    EXPECT_TRUE(inked);

    Layer parent;
    const auto words = line.layers(parent, { 10, 20 });
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[1]->frame(), line.words()[1].translated(10, 20));
    // A word's layer shows a section of the whole line's image, given as a fraction of its width,
    // so that x lies between 0 and 1.
    EXPECT_NEAR(words[1]->value(u"contentsRect").toRectF().x(), line.words()[1].x() / line.size().width(), 1e-12);
    EXPECT_EQ(line.layer(parent, { 0, 0 })->frame().size(), line.size());
}

TEST(SceneLine, gradientRunsFromTheUpperLeftToTheLowerRightOfItsPart)
{
    // Along a tall stem the top lies nearer the gradient's start than the
    // bottom, since the gradient's axis descends 10° to the right.
    const SceneLine line(
        { { QStringLiteral("l"), SceneLine::Gradient { { Qt::red, Qt::blue } } } }, SceneLine::Style::display, 2.0);
    const QImage& image = line.image();
    int column = -1;
    int most = 0;
    for (int x = 0; x < image.width(); ++x) {
        int inked = 0;
        for (int y = 0; y < image.height(); ++y)
            inked += image.pixelColor(x, y).alpha() > 250 ? 1 : 0;
        // The column with the most nearly opaque pixels is taken as the stem, which works without
        // knowing the font's measurements.
        if (inked > most) {
            most = inked;
            column = x;
        }
    }
    ASSERT_GE(column, 0);
    int top = -1;
    int bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        if (image.pixelColor(column, y).alpha() > 250) {
            // The first opaque pixel fixes the top, and each later one moves the bottom down.
            if (top < 0)
                top = y;
            bottom = y;
        }
    }
    ASSERT_GT(bottom - top, 10);
    // One pixel inside each end keeps clear of the rounded or softened tips.
    const QColor upper = image.pixelColor(column, top + 1);
    const QColor lower = image.pixelColor(column, bottom - 1);
    EXPECT_GT(upper.red(), lower.red());
    EXPECT_LT(upper.blue(), lower.blue());
}

TEST(SceneLine, withNoPartsIsTwoPointsWide)
{
    const SceneLine line({}, SceneLine::Style::label);
    // Without text the advance is 0, which leaves the two added points; the height comes from the
    // style.
    EXPECT_EQ(line.size(), QSizeF(2, 14));
    EXPECT_TRUE(line.words().isEmpty());
    Layer parent;
    EXPECT_TRUE(line.layers(parent, {}).empty());
}

TEST(SceneKey, equalByKindAndCharacter)
{
    EXPECT_EQ(SceneKey::key(QStringLiteral("A")), SceneKey::key(QStringLiteral("A")));
    EXPECT_FALSE(SceneKey::key(QStringLiteral("A")) == SceneKey::key(QStringLiteral("B")));
    EXPECT_FALSE(SceneKey::of(SceneKey::Kind::shift) == SceneKey::of(SceneKey::Kind::command));
    // Equal keys must have equal hashes, or a hash container would fail to find a key that was
    // made separately.
    EXPECT_EQ(qHash(SceneKey::of(SceneKey::Kind::function)), qHash(SceneKey::of(SceneKey::Kind::function)));
}

} // namespace
