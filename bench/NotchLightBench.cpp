// The notch light on two processors (run it under `taskset -c 0,1`), at
// scales 1 and 2. Targets:
// (a) the worst pose (badge chin, "Copied", the cross, bars and dial): one
//     refresh of the render thread, the frame, the shading and the present
//     together within 4 ms at scale 2; the whole path into an offscreen
//     software window at 60 frames per second or more at scale 2. The
//     references measured beside them: a bare fill and copy of an image of
//     the view's size, and the window rendering a still picture.
// (b) resting: no frame in one second on the screen's clock.
// (c) the marks of "" and of "Copied".

#include "bench/ViewBenchmarks.hpp"
#include "overlay/light/NotchLight.hpp"
#include "overlay/light/NotchMarks.hpp"
#include "overlay/light/tests/ManualFrameClock.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "ui/SceneTokens.hpp"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QThread>

#include <benchmark/benchmark.h>

#include <atomic>

namespace {

using namespace veltrin;

constexpr double frame = 1.0 / 60;
const QSizeF notch(185, 24);
const QSizeF view(737, 92);

NotchLayout worstLayout()
{
    return NotchLayout(notch, QStringLiteral("Copied"),
        DictationCompletion::Badge {
            QStringLiteral("🔥"), QStringLiteral("On a roll"), QStringLiteral("Seven days in a row"), 1 });
}

// Every change the halo makes for the worst pose, sent as a jump: grown and
// locked with the chin out and the glint mid-sweep, so the indicator shows and
// the link keeps running.
void poseWorst(NotchLight& light)
{
    const QColor pink(0xff, 0x2d, 0x55);
    light.reset(1);
    light.show(worstLayout());
    light.paint(pink, SceneTokens::mix(Qt::white, pink, 0.5));
    light.appear(NotchCurve::easeOut(0.1));
    light.animate(std::nullopt, [](NotchPose& p) { p = { 1, 0, 1, 1, 1, 0.5 }; });
    light.listen(false);
    light.hear({ 0.5, 1, 0.3 });
    light.ring({ 0.9, 0.6, 0.3 }, true);
    light.cross(true, true, false);
}

// (a) The render thread's refresh: step, light(), shading and present.
void WorstPoseRefresh(benchmark::State& state)
{
    const double scale = double(state.range(0));
    std::atomic<int> presents = 0;
    NotchPainter painter([&](NotchPainter::Presented) { ++presents; });
    auto clock = std::make_unique<testing::ManualFrameClock>();
    auto* link = clock.get();
    painter.link(std::move(clock));
    const NotchLayout layout = worstLayout();
    const auto marks = NotchMarks::draw(layout, view, scale);
    painter.send([&](NotchLightState& s, double next) {
        s.layout = layout;
        s.marks = marks;
        s.size = view;
        s.scale = scale;
        s.tint = { 1, 0.18f, 0.33f, 1 };
        s.ring = { 0.6f, 0.6f, 0.6f, 1 };
        s.pose.set(NotchPose { 1, 0, 1, 1, 1, 0.5 }.vector(), std::nullopt, next);
        s.opacity.set({ 1, 1 }, std::nullopt, next);
        s.levels.set({ 0.5, 1, 0.3, 0 }, std::nullopt, next);
        s.groups.set({ 0.9, 0.6, 0.3, 0 }, std::nullopt, next);
        s.disc.set({ 0.26, 0.26 }, std::nullopt, next);
    });
    double now = 10;
    for (auto _ : state) {
        link->fire(now, now + frame);
        now += frame;
    }
    state.counters["presents"] = presents.load();
}
BENCHMARK(WorstPoseRefresh)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: filling an image of the view's size and copying it.
void ReferenceFillAndCopy(benchmark::State& state)
{
    const double scale = double(state.range(0));
    QImage image(int(view.width() * scale), int(view.height() * scale), QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QImage copy = image.copy();
        benchmark::DoNotOptimize(copy.constBits());
    }
}
BENCHMARK(ReferenceFillAndCopy)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

class NoWaits final : public platform::ContinuousClock {
public:
    Duration now() const override { return {}; }
    QCoro::Task<> sleep(Duration, std::stop_token) override { co_return; }
};

// (a) The whole path: the refresh, the hand-over to the main thread and the
// offscreen software window rendering the new picture.
void WorstPoseIntoAWindow(benchmark::State& state)
{
    NoWaits waits;
    QQuickWindow window;
    window.resize(int(view.width()), int(view.height()));
    testing::ManualFrameClock* link = nullptr;
    NotchLight light(
        [&](QQuickWindow&) {
            auto clock = std::make_unique<testing::ManualFrameClock>();
            link = clock.get();
            return clock;
        },
        waits);
    light.setSize(view);
    light.setParentItem(window.contentItem());
    window.show();
    poseWorst(light);
    double now = 10;
    for (auto _ : state) {
        link->fire(now, now + frame);
        QCoreApplication::processEvents();
        benchmark::DoNotOptimize(window.grabWindow().constBits());
        now += frame;
    }
    state.counters["scale"] = window.effectiveDevicePixelRatio();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    light.setParentItem(nullptr);
}
BENCHMARK(WorstPoseIntoAWindow)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same window rendering a still picture.
void ReferenceWindowWithAStillPicture(benchmark::State& state)
{
    QQuickWindow window;
    window.resize(int(view.width()), int(view.height()));
    window.show();
    for (auto _ : state)
        benchmark::DoNotOptimize(window.grabWindow().constBits());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ReferenceWindowWithAStillPicture)->Unit(benchmark::kMillisecond)->UseRealTime();

// (b) A resting light on the screen's clock: refreshes in one second.
class CountingClock final : public FrameClock {
public:
    explicit CountingClock(std::unique_ptr<FrameClock> clock)
        : m_clock(std::move(clock))
    {
    }
    void install(Step step) override
    {
        m_clock->install([this, step = std::move(step)](double now, double next) {
            ++steps;
            step(now, next);
        });
    }
    void setPaused(bool paused) override { m_clock->setPaused(paused); }
    bool paused() const override { return m_clock->paused(); }
    std::atomic<int> steps = 0;

private:
    std::unique_ptr<FrameClock> m_clock;
};

void RestingForOneSecond(benchmark::State& state)
{
    NoWaits waits;
    QQuickWindow window;
    window.resize(int(view.width()), int(view.height()));
    CountingClock* counting = nullptr;
    NotchLight light(
        [&](QQuickWindow& w) {
            auto clock = std::make_unique<CountingClock>(NotchLight::screenClock(w));
            counting = clock.get();
            return clock;
        },
        waits);
    light.setSize(view);
    light.setParentItem(window.contentItem());
    window.show();
    light.reset(1);
    light.show(NotchLayout(notch, QString()));
    light.appear(NotchCurve::easeOut(0.1));
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    int resting = 0;
    for (auto _ : state) {
        const int before = counting->steps;
        QElapsedTimer second;
        second.start();
        while (second.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        resting = counting->steps - before;
    }
    state.counters["framesInOneSecond"] = resting;
    light.setParentItem(nullptr);
}
BENCHMARK(RestingForOneSecond)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// (c) The marks of a layout with no label and with "Copied".
void Marks(benchmark::State& state)
{
    const double scale = double(state.range(1));
    const NotchLayout layout(notch, state.range(0) ? QStringLiteral("Copied") : QString());
    for (auto _ : state)
        benchmark::DoNotOptimize(NotchMarks::draw(layout, view, scale));
}
BENCHMARK(Marks)->ArgsProduct({ { 0, 1 }, { 1, 2 } })->ArgNames({ "copied", "scale" })->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return veltrin::bench::runViewBenchmarks(argc, argv);
}
