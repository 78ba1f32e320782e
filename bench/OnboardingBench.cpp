// The onboarding scenes at scale 2 on one core. Targets: the dot cloud from
// cold, once per run; prepare() of the silence scene (50 paints) and of the
// speed scene (121 paints) within 50 ms each, or split across turns (one
// pass of the stage's warm-up takes a quarter of a second of story); frames
// of the sampled silence scene and of the stage's cross-fade at 60 per
// second or more; one draw of
// the live face for a new pose, with its paint, within 8 ms. Each figure has
// a reference beside it, measured in the same run: the random stream alone
// for the cloud, one paint for prepare(), the painting of 2,000 animated
// plain dot layers and QPainter alone drawing 2,000 circles for the frames,
// the paint alone for the live face.

#include "onboarding/FeatureStage.hpp"
#include "onboarding/LiveFace.hpp"
#include "onboarding/LowerFace.hpp"
#include "onboarding/SilenceScene.hpp"
#include "onboarding/SpeedScene.hpp"
#include "platform/layers/Animation.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "ui/OKLab.hpp"

#include <QGuiApplication>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <cmath>
#include <limits>

namespace {

using namespace veltrin;

const SceneTokens tokens = SceneTokens::make(srgb(0xFF2D55), false);

void fps(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void DotCloudFromCold(benchmark::State& state)
{
    for (auto _ : state) {
        const LowerFace face = LowerFace::make();
        benchmark::DoNotOptimize(face.shown.data());
    }
}
BENCHMARK(DotCloudFromCold)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceRandomStreamOfTheCloud(benchmark::State& state)
{
    for (auto _ : state) {
        Mulberry32 random(LowerFace::seed);
        double sum = 0;
        for (int i = 0; i < 2 * 300 * 560; ++i)
            sum += random.next();
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(ReferenceRandomStreamOfTheCloud)->Unit(benchmark::kMillisecond)->UseRealTime();

template <typename Scene> void Prepare(benchmark::State& state)
{
    (void)LowerFace::shared();
    const auto scene = FeatureScene::create<Scene>(tokens);
    for (auto _ : state) {
        state.PauseTiming();
        scene->rebuild();
        state.ResumeTiming();
        scene->prepare();
    }
}
BENCHMARK(Prepare<SilenceScene>)
    ->Name("PrepareSilenceScene50Paints")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);
BENCHMARK(Prepare<SpeedScene>)
    ->Name("PrepareSpeedScene121Paints")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(10);

// One pass of the stage's warm-up: a quarter of a second of the story.
template <typename Scene> void WarmUpPass(benchmark::State& state)
{
    (void)LowerFace::shared();
    const auto scene = FeatureScene::create<Scene>(tokens);
    const int paints = int(std::ceil(scene->rate() * FeatureStage::storyPerPass));
    for (auto _ : state) {
        state.PauseTiming();
        scene->rebuild();
        state.ResumeTiming();
        scene->prepare(paints);
    }
}
BENCHMARK(WarmUpPass<SilenceScene>)
    ->Name("WarmUpPassSilenceScene8Paints")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(WarmUpPass<SpeedScene>)->Name("WarmUpPassSpeedScene15Paints")->Unit(benchmark::kMillisecond)->UseRealTime();

template <typename Scene> void OnePaint(benchmark::State& state)
{
    (void)LowerFace::shared();
    const auto scene = FeatureScene::create<Scene>(tokens);
    double t = 0;
    for (auto _ : state) {
        scene->show(t);
        t = t > 1 ? 0 : t + 1.0 / 30;
    }
}
BENCHMARK(OnePaint<SilenceScene>)
    ->Name("ReferenceOnePaintOfTheSilenceScene")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(OnePaint<SpeedScene>)->Name("ReferenceOnePaintOfTheSpeedScene")->Unit(benchmark::kMillisecond)->UseRealTime();

void FramesOfTheSampledSilenceScene(benchmark::State& state)
{
    const auto scene = FeatureScene::create<SilenceScene>(tokens);
    scene->prepare();
    scene->play(1.0);
    double t = 1.0;
    for (auto _ : state) {
        const QImage frame = platform::LayerRenderer::render(*scene, t, FeatureScene::size, 2.0);
        benchmark::DoNotOptimize(frame.constBits());
        t = t > 2.6 ? 1.0 : t + 1.0 / 60;
    }
    fps(state);
}
BENCHMARK(FramesOfTheSampledSilenceScene)->Unit(benchmark::kMillisecond)->UseRealTime();

void FramesOfTheStagesCrossFade(benchmark::State& state)
{
    FeatureStage stage;
    stage.setSize(OnboardingSceneView::sceneSize);
    stage.show(0, false, srgb(0xFF2D55), {}, false);
    for (const auto& scene : stage.scenes())
        scene->prepare();
    stage.show(1, false, srgb(0xFF2D55), {}, false); // fades silence out, speed in
    stage.scenes()[1]->play(0);
    const double start = stage.scenes()[0]->animation(QStringLiteral("opacity"))->beginTime;
    double t = start;
    for (auto _ : state) {
        const QImage frame = platform::LayerRenderer::render(
            stage.canvas(), t, OnboardingSceneView::sceneSize.grownBy(QMarginsF(24, 24, 24, 24)), 2.0);
        benchmark::DoNotOptimize(frame.constBits());
        t = t > start + 0.3 ? start : t + 1.0 / 60; // within the 0.35 s fade
    }
    fps(state);
}
BENCHMARK(FramesOfTheStagesCrossFade)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceTwoThousandAnimatedDots(benchmark::State& state)
{
    auto top = platform::Layer::make();
    top->setFrame({ 0, 0, 272, 280 });
    for (int i = 0; i < 2000; ++i) {
        auto dot = DotLayer::make(Qt::black);
        dot->setPosition({ 5.0 + (i % 50) * 5.3, 5.0 + (i / 50) * 6.5 });
        platform::BasicAnimation fade;
        fade.keyPath = QStringLiteral("opacity");
        fade.from = 0.3;
        fade.to = 1.0;
        fade.duration = 0.8;
        fade.repeatCount = std::numeric_limits<double>::infinity();
        fade.beginTime = 1.0;
        dot->addAnimation(fade, QStringLiteral("fade"));
        top->addSublayer(dot);
    }
    double t = 2.0;
    for (auto _ : state) {
        const QImage frame = platform::LayerRenderer::render(*top, t, { 272, 280 }, 2.0);
        benchmark::DoNotOptimize(frame.constBits());
        t += 1.0 / 60;
    }
    fps(state);
}
BENCHMARK(ReferenceTwoThousandAnimatedDots)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceQPainterAloneTwoThousandCircles(benchmark::State& state)
{
    for (auto _ : state) {
        QImage frame(544, 560, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(2, 2);
        painter.setPen(Qt::NoPen);
        for (int i = 0; i < 2000; ++i) {
            painter.setOpacity(0.3 + (i % 7) * 0.1);
            painter.setBrush(QColor(i % 255, 0, 128));
            painter.drawEllipse(QRectF(4.0 + (i % 50) * 5.3, 4.0 + (i / 50) * 6.5, 2, 2));
        }
        painter.end();
        benchmark::DoNotOptimize(frame.constBits());
    }
    fps(state);
}
BENCHMARK(ReferenceQPainterAloneTwoThousandCircles)->Unit(benchmark::kMillisecond)->UseRealTime();

void LiveFaceDrawAndPaint(benchmark::State& state)
{
    LiveFacePicture picture;
    picture.setAccent(srgb(0xFF2D55));
    const MouthPose poses[] = { { 0.6, 0.7, 0.1, 0.3, 0.2 }, { 0.2, 0.1, -0.4, -0.2, 0.1 } };
    int i = 0;
    for (auto _ : state) {
        picture.read(poses[i++ % 2], true);
        const QImage frame = platform::LayerRenderer::render(*picture.scene(), 0, FeatureScene::size, 2.0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(LiveFaceDrawAndPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceLiveFacePaintAlone(benchmark::State& state)
{
    LiveFacePicture picture;
    picture.setAccent(srgb(0xFF2D55));
    picture.read({ 0.6, 0.7, 0.1, 0.3, 0.2 }, true);
    for (auto _ : state) {
        const QImage frame = platform::LayerRenderer::render(*picture.scene(), 0, FeatureScene::size, 2.0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(ReferenceLiveFacePaintAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
