// The onboarding scenes at scale 2 on one core. Targets: the dot cloud from
// cold, once per run; prepare() of the silence scene (50 paints) and of the
// speed scene (121 paints) within 50 ms each, or split across turns (one
// pass of the stage's warm-up takes a quarter of a second of story); frames
// of the sampled silence scene and of the stage's cross-fade at 60 per
// second or more, and every single frame of a fade within 1/60 s; one draw
// of the live face for a new pose, with its paint, within 8 ms, also for a
// mouth that never repeats. Each figure has
// a reference beside it, measured in the same run: the random stream alone
// for the cloud, one paint for prepare(), the painting of 2,000 animated
// plain dot layers and QPainter alone drawing 2,000 circles for the frames,
// the paint alone for the live face.
//
// The flow's pages on the software renderer at two device pixels a point
// (QT_SCALE_FACTOR=2): each page built and first drawn within 50 ms; a frame
// of the 0.3 s cross-fade (two pages, half faded) and of the footer while a
// capsule fills at 60 per second or more. Reference: one frame of an empty
// 680 × 448 flow page. The features page's stage makes its selected scene
// for the first frame and the two hidden ones on the turns after it; those
// turns are measured apart.
//
// Run on one core: taskset -c 0 build/bench/onboarding_bench

#include "bench/ViewBenchmarks.hpp"
#include "catalog/Catalog.hpp"
#include "onboarding/FeatureStage.hpp"
#include "onboarding/LiveFace.hpp"
#include "onboarding/LowerFace.hpp"
#include "onboarding/ModelScene.hpp"
#include "onboarding/OnboardingQml.hpp"
#include "onboarding/SilenceScene.hpp"
#include "onboarding/SpeedScene.hpp"
#include "onboarding/controls/Feedback.hpp"
#include "onboarding/flow/OnboardingFlow.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Notifications.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/layers/Animation.hpp"
#include "platform/layers/Layer.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "platform/media/SoundFile.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/Haptics.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"
#include "service/Account.hpp"
#include "service/Credentials.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "ui/OKLab.hpp"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_FlowPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_QuickTestPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_LanguagesPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_WelcomePlugin)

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

// The stage fading the silence scene out and the speed scene in; `start`
// is when the fade begins. `shownBefore` frames of the silence scene at
// rest are drawn first, as the stage shows a scene for a while before the
// selection can change.
struct CrossFade {
    explicit CrossFade(int shownBefore = 0)
    {
        stage.setSize(OnboardingSceneView::sceneSize);
        stage.show(0, false, srgb(0xFF2D55), {}, false);
        while (!stage.isBuilt()) // the hidden scenes are made on the turns after
            QCoreApplication::processEvents();
        for (const auto& scene : stage.scenes())
            scene->prepare();
        for (int i = 0; i < shownBefore; ++i)
            benchmark::DoNotOptimize(frame(0).constBits());
        stage.show(1, false, srgb(0xFF2D55), {}, false); // fades silence out, speed in
        stage.scenes()[1]->play(0);
        start = stage.scenes()[0]->animation(QStringLiteral("opacity"))->beginTime;
    }
    [[nodiscard]] QImage frame(double t)
    {
        return platform::LayerRenderer::render(
            stage.canvas(), t, OnboardingSceneView::sceneSize.grownBy(QMarginsF(24, 24, 24, 24)), 2.0);
    }
    FeatureStage stage;
    double start = 0;
};

void FramesOfTheStagesCrossFade(benchmark::State& state)
{
    CrossFade fade;
    const double start = fade.start;
    double t = start;
    for (auto _ : state) {
        const QImage frame = fade.frame(t);
        benchmark::DoNotOptimize(frame.constBits());
        t = t > start + 0.3 ? start : t + 1.0 / 60; // within the 0.35 s fade
    }
    fps(state);
}
BENCHMARK(FramesOfTheStagesCrossFade)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same fade with frames that never come back to a time they showed:
// each pass through the fade starts a little later than the one before.
void FramesOfTheStagesCrossFadeThatNeverRepeat(benchmark::State& state)
{
    CrossFade fade;
    int frame = 0;
    for (auto _ : state) {
        const int pass = frame / 18;
        const QImage image = fade.frame(fade.start + (frame % 18) / 60.0 + std::fmod(pass * 0.00137, 1.0 / 60));
        benchmark::DoNotOptimize(image.constBits());
        ++frame;
    }
    fps(state);
}
BENCHMARK(FramesOfTheStagesCrossFadeThatNeverRepeat)->Unit(benchmark::kMillisecond)->UseRealTime();

// Processor time of the whole process so far, in milliseconds.
double processCpuMs()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// Every frame of one fade timed on its own, on a stage made afresh each
// time and shown at rest for half a second first: the time is the
// fade's slowest frame, and the counters say which frame of which fade was
// the slowest of all, how slow the first frames were (the scene fading in
// is drawn for the first time) and the most processor time a frame took (a
// frame much slower than that waited for the processor).
void SlowestFrameOfTheStagesCrossFade(benchmark::State& state)
{
    double slowestEver = 0, firstFrames = 0, slowestCpu = 0, frames = 0, late = 0;
    int slowestAt = 0, slowestFade = 0, fades = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto fade = std::make_unique<CrossFade>(30);
        state.ResumeTiming();
        double slowest = 0;
        for (int i = 0; i * (1.0 / 60) <= FeatureStage::crossFade; ++i) {
            QElapsedTimer clock;
            clock.start();
            const double cpuBefore = processCpuMs();
            const QImage image = fade->frame(fade->start + i / 60.0);
            benchmark::DoNotOptimize(image.constBits());
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            slowestCpu = std::max(slowestCpu, processCpuMs() - cpuBefore);
            frames += 1;
            late += ms > 1000.0 / 60;
            if (i == 0)
                firstFrames += ms;
            if (ms > slowest)
                slowest = ms;
            if (ms > slowestEver) {
                slowestEver = ms;
                slowestAt = i;
                slowestFade = fades;
            }
        }
        ++fades;
        state.SetIterationTime(slowest / 1000);
        state.PauseTiming();
        fade.reset();
        state.ResumeTiming();
    }
    state.counters["slowest_ms"] = slowestEver;
    state.counters["late_frames"] = late; // over 1/60 s
    state.counters["frames"] = frames;
    state.counters["slowest_cpu_ms"] = slowestCpu; // of the whole process, Qt's raster threads included
    state.counters["slowest_frame"] = slowestAt;
    state.counters["slowest_fade"] = slowestFade;
    state.counters["first_frame_ms"] = firstFrames / double(state.iterations());
}
BENCHMARK(SlowestFrameOfTheStagesCrossFade)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);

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

// The same with a mouth that moves on every frame and never comes back to
// a pose it had, as a face before the camera does: no dot of the lips is
// drawn twice in the same place.
void LiveFaceDrawAndPaintOfAMouthThatNeverRepeats(benchmark::State& state)
{
    LiveFacePicture picture;
    picture.setAccent(srgb(0xFF2D55));
    int i = 0;
    for (auto _ : state) {
        const double a = ++i * 0.21;
        picture.read({ 0.4 + 0.3 * std::sin(a), 0.4 + 0.35 * std::sin(a * 1.618), 0.3 * std::sin(a * 0.77),
                         0.3 * std::cos(a * 1.31), 0.2 * std::sin(a * 0.53) },
            true);
        const QImage frame = platform::LayerRenderer::render(*picture.scene(), 0, FeatureScene::size, 2.0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(LiveFaceDrawAndPaintOfAMouthThatNeverRepeats)->Unit(benchmark::kMillisecond)->UseRealTime();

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

// The flow's world, as its tests make it: the account signed in from its
// stored copy against a local fake service, ready models, every permission.
struct FlowWorld {
    FlowWorld()
    {
        appearance.setChoice(false);
        platform::registerUiQmlTypes(appearance, reduceMotion);
        registerOnboardingQmlTypes();
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        defaults.set(QStringLiteral("account"), QByteArray(R"({"userId":"u-1"})"));
        Retry retry = Retry::standard();
        credentials = Credentials::make(service.url(), std::make_shared<NoTokens>(), retry, transport, APILog::none(),
            &QDateTime::currentMSecsSinceEpoch);
        account = std::make_unique<Account>(
            Account::Services { credentials, Client(service.url(), credentials, retry, transport, APILog::none()),
                &defaults, QStringLiteral("veltrin"), [](QUrl) -> QCoro::Task<bool> { co_return true; }, [] {},
                [](const APIError&) {} },
            telemetry);
        window.resize(680, 448);
        window.show();
        // Until the window is exposed a grab draws nothing.
        QElapsedTimer waited;
        waited.start();
        while (!window.isExposed() && waited.elapsed() < 10'000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    struct NoTokens final : TokenStore {
        std::optional<QString> read() override { return std::nullopt; }
        void write(const std::optional<QString>&) override { }
    };

    std::unique_ptr<OnboardingFlow> flow(Onboarding::Step step)
    {
        QList<OnboardingFlow::PermissionRow> rows;
        for (const auto permission :
            { platform::Permission::camera, platform::Permission::microphone, platform::Permission::accessibility })
            rows.append({ permission, QStringLiteral("Camera"), QStringLiteral("To read your lips."),
                QStringLiteral("camera"), [] { return false; }, []() -> QCoro::Task<bool> { co_return false; } });
        return std::make_unique<OnboardingFlow>(
            OnboardingFlow::World {
                .account = *account,
                .dictation = dictation,
                .audio = { [] { return ModelState::downloading(0.4); }, []() -> QCoro::Task<> { co_return; } },
                .video = { [] { return ModelState::ready(); }, []() -> QCoro::Task<> { co_return; } },
                .permissions = rows,
                .telemetry = telemetry,
                .defaults = defaults,
                .catalog = catalog,
                .notifications = platform::Notifications::center(),
                .settle = [] {},
                .clock = platform::ContinuousClock::shared(),
                .epochMilliseconds = [] { return qint64(0); },
                .feedback = feedback,
                .layout = nullptr,
                .website = [] { return QUrl(QStringLiteral("https://veltrin.example")); },
                .makeLive = {},
            },
            QList<Onboarding::Step> { step, Onboarding::Step::speaking }, [] {});
    }

    std::unique_ptr<QQuickItem> build(const QByteArray& qml, OnboardingFlow* flow)
    {
        QQmlComponent component(&engine);
        component.setData(qml, QUrl());
        auto* context = new QQmlContext(engine.rootContext());
        QObject* object = flow
            ? component.createWithInitialProperties({ { QStringLiteral("flow"), QVariant::fromValue(flow) } }, context)
            : component.create(context);
        auto item = std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(object));
        if (!item) {
            qWarning().noquote() << component.errorString();
            return item;
        }
        context->setParent(item.get());
        item->setParentItem(window.contentItem());
        return item;
    }

    platform::Appearance appearance;
    platform::ReduceMotion reduceMotion;
    QTemporaryDir folder;
    platform::Defaults defaults { folder.filePath(QStringLiteral("defaults.json")) };
    platform::Defaults noCatalogue { folder.filePath(QStringLiteral("catalogue.json")) };
    Catalog catalog { noCatalogue };
    testing::FakeService service;
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
    std::shared_ptr<Credentials> credentials;
    testing::RecordingTelemetry telemetry;
    std::unique_ptr<Account> account;
    Dictation dictation;
    platform::RecordingHaptics haptics;
    platform::SoundFile silence { QString() };
    Feedback feedback { haptics, silence };
    QQmlEngine engine;
    QQuickWindow window;
};

// Made on first use and never destroyed: its QML engine and window must not
// outlive the application object, which main() ends first.
const QByteArray flowView = "import Veltrin.Onboarding.Flow\nOnboardingView { }";

FlowWorld* made = nullptr; // once world() made it

FlowWorld& world()
{
    static auto* shared = [] {
        made = new FlowWorld;
        // The window's first frame, with a page, before anything is measured.
        auto flow = made->flow(Onboarding::Step::welcome);
        auto page = made->build(flowView, flow.get());
        (void)made->window.grabWindow();
        return made;
    }();
    return *shared;
}

void PageBuiltAndFirstDrawn(benchmark::State& state)
{
    const auto step = Onboarding::allSteps[std::size_t(state.range(0))];
    state.SetLabel(std::string(Onboarding::name(step).data(), std::size_t(Onboarding::name(step).size())));
    {
        // The QML types are compiled once a run, by the first page.
        auto flow = world().flow(step);
        world().build(flowView, flow.get()).reset();
    }
    for (auto _ : state) {
        auto flow = world().flow(step);
        auto item = world().build(flowView, flow.get());
        if (!item) {
            state.SkipWithError("the onboarding view did not load");
            return;
        }
        const QImage frame = world().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        item.reset();
    }
}
BENCHMARK(PageBuiltAndFirstDrawn)->DenseRange(0, 5)->Unit(benchmark::kMillisecond)->UseRealTime();

// Part of the features page: its scene stage alone, built and first drawn.
void FeatureStageBuiltAndFirstDrawn(benchmark::State& state)
{
    const QByteArray stage
        = "import Veltrin.Onboarding\nFeatureStage { width: 272; height: 280; playing: true; accent: \"#ff2d55\" }";
    world().build(stage, nullptr).reset();
    for (auto _ : state) {
        auto item = world().build(stage, nullptr);
        const QImage frame = world().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        item.reset();
    }
}
BENCHMARK(FeatureStageBuiltAndFirstDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

// The turns after the stage's first frame, which make its two hidden scenes.
void FeatureStageHiddenScenesMadeOnLaterTurns(benchmark::State& state)
{
    const QByteArray qml
        = "import Veltrin.Onboarding\nFeatureStage { width: 272; height: 280; playing: true; accent: \"#ff2d55\" }";
    world().build(qml, nullptr).reset();
    int turns = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto item = world().build(qml, nullptr);
        const QImage frame = world().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        auto* stage = qobject_cast<FeatureStage*>(item.get());
        if (!stage || stage->scenes().empty()) {
            state.SkipWithError("the first frame made no scene");
            return;
        }
        state.ResumeTiming();
        while (!stage->isBuilt()) {
            QCoreApplication::processEvents();
            ++turns;
        }
        state.PauseTiming();
        item.reset();
        state.ResumeTiming();
    }
    state.counters["turns"] = benchmark::Counter(double(turns), benchmark::Counter::kAvgIterations);
}
BENCHMARK(FeatureStageHiddenScenesMadeOnLaterTurns)->Unit(benchmark::kMillisecond)->UseRealTime();

// Part of the stage: one scene built (its layer tree, text and shadows).
template <typename Scene> void SceneBuilt(benchmark::State& state)
{
    const auto warm = FeatureScene::create<Scene>(tokens); // the dot cloud is made once a run
    benchmark::DoNotOptimize(warm.get());
    for (auto _ : state) {
        auto scene = FeatureScene::create<Scene>(tokens);
        benchmark::DoNotOptimize(scene.get());
    }
}
BENCHMARK(SceneBuilt<SilenceScene>)->Name("SceneBuiltSilence")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SceneBuilt<SpeedScene>)->Name("SceneBuiltSpeed")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(SceneBuilt<ModelScene>)->Name("SceneBuiltModel")->Unit(benchmark::kMillisecond)->UseRealTime();

// Two pages on screen, each half faded, as in the middle of the cross-fade.
void CrossFadeFrame(benchmark::State& state)
{
    auto flow = world().flow(Onboarding::Step::features);
    auto item = world().build(flowView, flow.get());
    flow->setAgreed(true);
    flow->advance(); // the languages page fades in over the features page
    for (QQuickItem* page : item->findChild<QQuickItem*>(QStringLiteral("pages"))->childItems())
        page->setOpacity(0.5);
    for (auto _ : state) {
        const QImage frame = world().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
    state.counters["pages"] = double(item->findChild<QQuickItem*>(QStringLiteral("pages"))->childItems().size());
    fps(state);
}
BENCHMARK(CrossFadeFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// The packing page while its capsule fills: each frame a new fill.
void CapsuleFillFrame(benchmark::State& state)
{
    auto flow = world().flow(Onboarding::Step::permissions);
    auto item = world().build(flowView, flow.get());
    auto* capsules = item->findChild<QQuickItem*>(QStringLiteral("capsules"));
    QQuickItem* capsule = capsules ? capsules->childItems().value(0) : nullptr;
    if (!capsule) {
        state.SkipWithError("no capsule");
        return;
    }
    capsule->setProperty("duration", 0);
    int i = 0;
    for (auto _ : state) {
        capsule->setProperty("fill", (i++ % 100) / 100.0);
        const QImage frame = world().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
    fps(state);
}
BENCHMARK(CapsuleFillFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceEmptyFlowPageFrame(benchmark::State& state)
{
    auto item = world().build("import Veltrin.Onboarding.Controls\nFlowPage { }", nullptr);
    for (auto _ : state) {
        const QImage frame = world().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
    fps(state);
}
BENCHMARK(ReferenceEmptyFlowPageFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    const int status = veltrin::bench::runViewBenchmarks(argc, argv);
    // The world is never destroyed (see world()), so its folder goes here.
    if (made)
        QDir(made->folder.path()).removeRecursively();
    return status;
}
