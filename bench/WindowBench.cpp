// The main window's pages on the software renderer at scale 2, one core
// (taskset -c N build/bench/window_bench):
// (a) the pages' first frame: a fresh MainWindow, its view (sidebar, band,
//     the Dictation page) built and drawn, against an empty item built and
//     drawn in the same window;
// (b) a switch to Insights over a year of statistics of eight applications,
//     the page built and drawn, against the insights view alone built and
//     drawn over the same statistics (neither with the achievements board,
//     which needs the root's badges; board_bench measures it);
// (c) the refresh's work on the main thread over a store of 10,000 takes
//     (the newest page read and compared, the statistics taken into the
//     window and its Insights page), against Dataset::page alone.

#include "bench/WindowWorld.hpp"
#include "insights/tests/ViewFixtures.hpp"
#include "store/Sample.hpp"
#include "store/Take.hpp"

#include <QGuiApplication>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <optional>

Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Window_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_WindowPlugin)

namespace {

using namespace veltrin;
using bench::WindowWorld;

const QString pagesView
    = QStringLiteral("import QtQuick\nimport Veltrin.Window\nMainWindowView { width: 863; height: 448 }");

std::optional<WindowWorld>& world()
{
    static std::optional<WindowWorld> shared;
    if (!shared)
        shared.emplace();
    return shared;
}

std::unique_ptr<QQuickItem> buildPages(MainWindow& window)
{
    return world()->build(pagesView, { { QStringLiteral("mainWindow"), QVariant::fromValue(&window) } });
}

bool waitFor(const std::function<bool()>& condition)
{
    for (int turn = 0; turn < 100000 && !condition(); ++turn)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return condition();
}

void drawn(benchmark::State& state, const std::function<std::unique_ptr<QQuickItem>()>& build)
{
    build().reset(); // the types compile once a run
    WindowWorld::drain();
    for (auto _ : state) {
        auto item = build();
        const QImage frame = world()->window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        item.reset();
        state.PauseTiming();
        WindowWorld::drain();
        state.ResumeTiming();
    }
}

void PagesFirstFrame(benchmark::State& state)
{
    std::unique_ptr<MainWindow> window;
    drawn(state, [&] {
        window.reset();
        window = world()->makeWindow();
        return buildPages(*window);
    });
}
BENCHMARK(PagesFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceEmptyItemBuiltAndDrawn(benchmark::State& state)
{
    drawn(state, [] { return world()->build(QStringLiteral("import QtQuick\nItem { width: 863; height: 448 }")); });
}
BENCHMARK(ReferenceEmptyItemBuiltAndDrawn)->Unit(benchmark::kMillisecond)->UseRealTime();

// The page the view's frame holds, once it is built.
QObject* shownPage(QQuickItem& view)
{
    auto* frame = view.property("pageFrame").value<QObject*>();
    auto* opened = frame ? frame->property("opened").value<QObject*>() : nullptr;
    return opened ? opened->property("item").value<QObject*>() : nullptr;
}

void SwitchToInsightsOverAYear(benchmark::State& state)
{
    world()->statistics = testing::fullYear();
    platform::Defaults::standard().set(WindowSettings::insightsUnlocked, true);
    auto window = world()->makeWindow();
    if (!waitFor([&] { return window->hasStatistics(); })) {
        state.SkipWithError("the statistics never came");
        return;
    }
    auto view = buildPages(*window);
    window->open(QStringLiteral("insights")); // the types compile once a run
    (void)world()->window.grabWindow();
    if (!waitFor([&] { return shownPage(*view) != nullptr; })) {
        state.SkipWithError("the Insights page was never built");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        window->open(QStringLiteral("history"));
        (void)world()->window.grabWindow();
        WindowWorld::drain();
        state.ResumeTiming();
        // The page colour's frame, then the page built on the next turn and drawn.
        window->open(QStringLiteral("insights"));
        (void)world()->window.grabWindow();
        while (!shownPage(*view))
            QCoreApplication::processEvents();
        const QImage frame = world()->window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
    if (window->pageKey() != QStringLiteral("insights"))
        state.SkipWithError("Insights did not open");
    view.reset();
    window.reset();
    WindowWorld::drain();
}
BENCHMARK(SwitchToInsightsOverAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceInsightsViewAloneOverAYear(benchmark::State& state)
{
    InsightsPage page(world()->icons, world()->appearance);
    page.setStatistics(testing::fullYear());
    drawn(state, [&] {
        return world()->build(QStringLiteral("import Veltrin.Insights\nInsightsView { width: 683; height: 448 }"),
            { { QStringLiteral("page"), QVariant::fromValue(&page) } });
    });
}
BENCHMARK(ReferenceInsightsViewAloneOverAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

void fillStore(Dataset& dataset, int takes)
{
    auto context = dataset.container()->newContext();
    const QDateTime origin = QDateTime::currentDateTimeUtc().addSecs(-60LL * takes);
    for (int i = 0; i < takes; ++i) {
        Take take;
        take.recordedAt = origin.addSecs(60LL * i);
        take.mode = QStringLiteral("Audio");
        take.output = QStringLiteral("a take of a few words");
        take.duration = 3;
        take.appId = QStringLiteral("org.gnome.TextEditor");
        context->insert(std::make_shared<Sample>(take, QStringLiteral("take-%1").arg(i), QStringLiteral("UTC")));
    }
    context->save();
}

Dataset& tenThousandTakes()
{
    static bool filled = false;
    if (!filled) {
        fillStore(world()->dataset, 10000);
        filled = true;
    }
    return world()->dataset;
}

void RefreshMainThreadWorkOverTenThousandTakes(benchmark::State& state)
{
    tenThousandTakes();
    world()->statistics = testing::fullYear();
    auto window = world()->makeWindow();
    int taken = 0;
    QObject::connect(window.get(), &MainWindow::statisticsChanged, [&] { ++taken; });
    if (!waitFor([&] { return taken == 1; })) {
        state.SkipWithError("the first refresh never ended");
        return;
    }
    for (auto _ : state) {
        const int before = taken;
        window->raiseRevision();
        while (taken == before)
            QCoreApplication::processEvents();
    }
    if (window->samples().size() != Dataset::perPage)
        state.SkipWithError("the refresh did not read the newest page");
    window.reset();
    WindowWorld::drain();
}
BENCHMARK(RefreshMainThreadWorkOverTenThousandTakes)->Unit(benchmark::kMillisecond)->UseRealTime();

void ReferenceDatasetPageOverTenThousandTakes(benchmark::State& state)
{
    Dataset& dataset = tenThousandTakes();
    for (auto _ : state)
        benchmark::DoNotOptimize(dataset.page(std::nullopt).size());
}
BENCHMARK(ReferenceDatasetPageOverTenThousandTakes)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return veltrin::bench::runViewBenchmarks(argc, argv, [] { world().reset(); });
}
