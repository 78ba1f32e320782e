// The notch overlay on two processors (run it under `taskset -c 0,1`),
// offscreen, software rendering. Targets and the references measured beside
// them in the same run:
// (a) from `isRecording` to the notch's first presented frame within 33 ms,
//     beside an empty QQuickWindow's first frame;
// (b) a celebration frame at scale 2 at 60 frames per second or more: the
//     burst window drawing its layer tree, beside the tree painted alone;
// (c) the shape update without a compositor: the light's outline into the
//     window's region, and the burst picture's opaque pixels into the burst
//     window's region, beside the picture's alpha mask alone;
// and a whole showing: press, listen, release, "Copied", folded away.
// The marks (the light's "prepare") at scales 1 and 2, beside filling and
// reading an image of the same size, show where their time goes.

#include "achievements/CelebrationBurst.hpp"
#include "bench/ViewBenchmarks.hpp"
#include "dictation/Dictation.hpp"
#include "overlay/NotchCelebration.hpp"
#include "overlay/OfferReasons.hpp"
#include "overlay/Overlay.hpp"
#include "overlay/light/NotchMarks.hpp"
#include "overlay/light/NotchPainter.hpp"
#include "overlay/light/tests/UiTypes.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "platform/layers/LayerView.hpp"
#include "platform/layers/MediaClock.hpp"
#include "platform/windows/WindowSystem.hpp"
#include "tests/support/EventLoop.hpp"
#include "ui/FrameTicker.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

Q_IMPORT_QML_PLUGIN(Veltrin_OverlayPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Overlay_LightPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)

namespace {

using namespace veltrin;

const QSizeF notch(185, 24);

class NoReasons final : public OfferReasons {
public:
    bool updateWaiting() const override { return false; }
    QString updateVersion() const override { return {}; }
    void acceptUpdate() override { }
    bool canOfferPersonalModel() const override { return false; }
};

class OffscreenWindows final : public platform::WindowSystem {
public:
    std::optional<platform::WindowList> windows() override { return std::nullopt; }
    bool hasExtension(const QByteArray&) override { return false; }
    bool isCompositing() override { return compositing; }
    bool compositing = true;
};

NotchCelebration::Artwork artwork()
{
    QImage sheet(400, 100, QImage::Format_ARGB32_Premultiplied);
    sheet.fill(Qt::transparent);
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    QList<QRectF> rectangles;
    for (int i = 0; i < 4; ++i) {
        painter.setBrush(QColor::fromHsv(i * 60, 255, 255));
        painter.drawEllipse(QRectF(i * 100 + 10, 10, 80, 80));
        rectangles.append(QRectF(i * 0.25, 0, 0.25, 1));
    }
    painter.end();
    auto frames = std::make_shared<const CelebrationFrames>(sheet, rectangles, 1.0);
    return { { CelebrationEmoji::fire, frames }, { CelebrationEmoji::party, frames } };
}

// One overlay on the real clocks, the screen's display link and frame ticker.
struct Notch {
    Notch()
    {
        testing::registerUiTypes();
        overlay = std::make_unique<Overlay>(Overlay::Services {
            .dictation = dictation,
            .reasons = reasons,
            .windows = windows,
            .clock = platform::ContinuousClock::shared(),
            .engine = engine,
            .frames = Overlay::screenTicks(),
            .makeClock = &NotchLight::screenClock,
            .screens = &NotchScreens::current,
            .reduceMotion = [] { return false; },
            .accent = [] { return QColor(255, 45, 85); },
            .warmUp = [](QList<CelebrationEmoji>, std::stop_token) -> QCoro::Task<> { co_return; },
            .prepare = [](CelebrationEmoji, CelebrationEmoji,
                           std::stop_token) -> QCoro::Task<NotchCelebration::Artwork> { co_return artwork(); },
        });
        testing::drainEvents();
    }

    QQmlEngine engine;
    Dictation dictation;
    NoReasons reasons;
    OffscreenWindows windows;
    std::unique_ptr<Overlay> overlay;
};

// (a) From the press to the first frame the light presented into the window.
void RecordingToFirstFrame(benchmark::State& state)
{
    Notch n;
    for (auto _ : state) {
        int presented = 0;
        const auto c = QObject::connect(&n.overlay->light(), &NotchLight::presented, [&] { ++presented; });
        int swapped = 0;
        const auto d = QObject::connect(&n.overlay->window(), &QQuickWindow::frameSwapped, [&] {
            if (presented)
                ++swapped;
        });
        QElapsedTimer timer;
        timer.start();
        n.dictation.setRecording(true);
        testing::waitUntil([&] { return swapped > 0; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        QObject::disconnect(c);
        QObject::disconnect(d);
        state.PauseTiming();
        n.dictation.setRecording(false);
        n.dictation.setCompletion(DictationCompletion::pasted);
        testing::waitUntil([&] { return !n.overlay->isShown(); });
        n.dictation.setCompletion(std::nullopt);
        testing::drainEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(RecordingToFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// (a) reference: an empty window's first frame.
void ReferenceEmptyWindowFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        QQuickWindow window;
        window.setColor(Qt::transparent);
        window.resize(737, 100);
        int swapped = 0;
        QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
        QElapsedTimer timer;
        timer.start();
        window.show();
        testing::waitUntil([&] { return swapped > 0; });
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
}
BENCHMARK(ReferenceEmptyWindowFirstFrame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

// A whole showing: press, 0.5 s of listening, release, processing, "Copied",
// the notch folded away (2.2 s + 0.3 s + the light cleared).
void WholeShowing(benchmark::State& state)
{
    Notch n;
    n.dictation.setReady(true);
    for (auto _ : state) {
        int frames = 0;
        const auto c = QObject::connect(&n.overlay->window(), &QQuickWindow::frameSwapped, [&] { ++frames; });
        QElapsedTimer timer;
        timer.start();
        n.dictation.setRecording(true);
        QElapsedTimer listening;
        listening.start();
        testing::waitUntil([&] {
            n.dictation.setBands(QList<double>(12, 0.3 + 0.2 * std::sin(listening.elapsed() / 50.0)));
            n.dictation.setLevel(0.7);
            return listening.elapsed() >= 500;
        });
        n.dictation.setRecording(false);
        n.dictation.setProcessing(true);
        testing::waitUntil([&] { return timer.elapsed() >= 800; });
        n.dictation.setCompletion(DictationCompletion::copied);
        n.dictation.setProcessing(false);
        testing::waitUntil([&] { return !n.overlay->isShown(); });
        QObject::disconnect(c);
        state.counters["seconds"] = double(timer.nsecsElapsed()) / 1e9;
        state.counters["frames"] = frames;
        n.dictation.setCompletion(std::nullopt);
        testing::drainEvents();
    }
}
BENCHMARK(WholeShowing)->Unit(benchmark::kMillisecond)->Iterations(2);

std::shared_ptr<platform::Layer> burstTree(double began)
{
    return NotchCelebration::layers(
        CelebrationBurst(CelebrationEmoji::fire, CelebrationEmoji::party, 7), artwork(), notch, began);
}

// The burst window's picture at scale 1, 0.9 s into the flight.
QImage midFlight()
{
    const double now = platform::MediaClock::shared().now();
    return platform::LayerRenderer::render(*burstTree(now - 0.9), now, NotchCelebration::canvas(notch), 1);
}

// (b) A frame of the burst window at scale 2 while the emoji fly.
void CelebrationFrame(benchmark::State& state)
{
    QQuickWindow window;
    window.setColor(Qt::transparent);
    const QSizeF canvas = NotchCelebration::canvas(notch);
    window.resize(canvas.toSize());
    platform::LayerView view(window.contentItem());
    view.setSize(canvas);
    const double began = platform::MediaClock::shared().now();
    view.setRoot(burstTree(began));
    window.show();
    int swapped = 0;
    QObject::connect(&window, &QQuickWindow::frameSwapped, [&] { ++swapped; });
    testing::waitUntil([&] { return swapped > 0; });
    for (auto _ : state) {
        const int before = swapped;
        view.update();
        testing::waitUntil([&] { return swapped > before; });
    }
    state.counters["scale"] = window.effectiveDevicePixelRatio();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(CelebrationFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

// (b) reference: the same tree painted alone at scale 2, mid-flight.
void ReferenceBurstTreeAlone(benchmark::State& state)
{
    const double began = platform::MediaClock::shared().now() - 0.9;
    const auto tree = burstTree(began);
    const QSizeF canvas = NotchCelebration::canvas(notch);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::LayerRenderer::render(*tree, platform::MediaClock::shared().now(), canvas, 2));
}
BENCHMARK(ReferenceBurstTreeAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

// (c) The light's outline into the notch window's region.
void ShapeOfTheOutline(benchmark::State& state)
{
    const NotchLayout layout(notch, QStringLiteral("Copied"));
    NotchPose pose { 1, 1, 1, 1, 1, 0 };
    const NotchFrame frame
        = layout.light(pose, { 0.5, 0.5, 0.5, 0 }, { 0.5, 0.5, 0.5, 0 }, 0, 1, 1, layout.canvas(), 1);
    const QPainterPath outline = NotchPainter::outline(frame);
    for (auto _ : state)
        benchmark::DoNotOptimize(Overlay::outlineShape(outline));
}
BENCHMARK(ShapeOfTheOutline)->Unit(benchmark::kMicrosecond)->UseRealTime();

// (c) The burst picture's opaque pixels (scale 1) into its window's region.
void ShapeOfTheBurst(benchmark::State& state)
{
    const QImage picture = midFlight();
    for (auto _ : state)
        benchmark::DoNotOptimize(Overlay::opaqueShape(picture));
}
BENCHMARK(ShapeOfTheBurst)->Unit(benchmark::kMicrosecond)->UseRealTime();

// (c) reference: the picture's alpha mask alone.
void ReferenceAlphaMask(benchmark::State& state)
{
    const QImage picture = midFlight();
    for (auto _ : state)
        benchmark::DoNotOptimize(picture.createAlphaMask(Qt::ThresholdAlphaDither));
}
BENCHMARK(ReferenceAlphaMask)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The marks of "Copied" at scales 1 and 2.
void MarksPrepare(benchmark::State& state)
{
    const NotchLayout layout(notch, QStringLiteral("Copied"));
    const double scale = double(state.range(0));
    for (auto _ : state)
        benchmark::DoNotOptimize(NotchMarks::draw(layout, layout.canvas(), scale));
}
BENCHMARK(MarksPrepare)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: three clears of an image of the marks' size and the byte copies, no drawing.
void ReferenceMarksFillAndCopy(benchmark::State& state)
{
    const QSizeF canvas = NotchLayout(notch, QString()).canvas();
    const double scale = double(state.range(0));
    QImage picture(int(std::ceil(canvas.width() * scale)), int(std::ceil(canvas.height() * scale)),
        QImage::Format_ARGB32_Premultiplied);
    std::vector<std::uint8_t> bytes(std::size_t(picture.width()) * std::size_t(picture.height()) * 4);
    for (auto _ : state) {
        for (int i = 0; i < 3; ++i) {
            picture.fill(Qt::transparent);
            for (int y = 0; y < picture.height(); ++y) {
                const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
                std::uint8_t* out = bytes.data() + std::size_t(y) * std::size_t(picture.width()) * 4;
                for (int x = 0; x < picture.width(); ++x)
                    out[std::size_t(x) * 4 + std::size_t(i)] = std::uint8_t(qAlpha(row[x]));
            }
        }
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(ReferenceMarksFillAndCopy)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return veltrin::bench::runViewBenchmarks(argc, argv);
}
