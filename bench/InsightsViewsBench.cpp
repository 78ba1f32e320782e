// The insights views on the software renderer at two device pixels a point.
// - The heatmap's repaint after the hovered application changes (which days
//   are lit): 54 columns, 378 days, 608 points wide. Reference: filling the
//   same image, and painting 378 plain squares without rounding or opacity.
// - The page built and first drawn from a year of statistics over eight
//   applications: the page model, the QML views and one frame. Reference: one
//   frame of an empty window of the same size.
// - A frame of the whole page while the day tooltip fades in and out.
// Run on one core: taskset -c 0 build/bench/insights_views_bench

#include "bench/ViewBenchmarks.hpp"
#include "insights/ActivityCanvas.hpp"
#include "insights/InsightsPage.hpp"
#include "insights/tests/ViewFixtures.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/UiQml.hpp"

#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlextensionplugin.h>

#include <benchmark/benchmark.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_InsightsPlugin)

namespace {

using namespace veltrin;

constexpr double scale = 2;
const QColor pink(255, 45, 85);

// 2020-08-31: the window runs from Monday 2019-08-26 over a leap day, 54 weeks.
Statistics widestYear()
{
    return testing::fullYear(QDateTime(QDate(2020, 8, 31), QTime(12, 0)));
}

QImage canvasImage()
{
    QImage image(int(608 * scale), int(79 * scale), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    return image;
}

void HeatmapRepaintAfterHoverChange(benchmark::State& state)
{
    testing::EmptyIcons icons;
    platform::Appearance appearance;
    appearance.setChoice(false);
    InsightsPage page(icons.icons, appearance);
    page.setAccent(pink);
    page.setStatistics(widestYear());
    if (page.heatmap()->weeks() != 54 || page.heatmap()->cells().size() != 378) {
        state.SkipWithError("the fixture's window is not 54 weeks");
        return;
    }
    ActivityCanvas canvas;
    canvas.setSize({ 608, 79 });
    canvas.setModel(page.heatmap());
    QImage image = canvasImage();
    const QList<QString> apps { QStringLiteral("firefox"), QStringLiteral("slack") };
    int i = 0;
    for (auto _ : state) {
        page.hover()->setId(apps[i++ % 2]);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        canvas.paint(&painter);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(HeatmapRepaintAfterHoverChange)->Unit(benchmark::kMillisecond);

void ReferenceFillTheHeatmapImage(benchmark::State& state)
{
    QImage image = canvasImage();
    for (auto _ : state) {
        image.fill(Qt::transparent);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(ReferenceFillTheHeatmapImage)->Unit(benchmark::kMillisecond);

void ReferencePlainSquares(benchmark::State& state)
{
    QImage image = canvasImage();
    const ActivityGrid grid { 54 };
    for (auto _ : state) {
        image.fill(Qt::transparent);
        QPainter painter(&image);
        for (int i = 0; i < 378; ++i)
            painter.fillRect(grid.rect(i, 608), pink);
        painter.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(ReferencePlainSquares)->Unit(benchmark::kMillisecond);

struct Engine {
    Engine()
    {
        appearance.setChoice(false);
        platform::registerUiQmlTypes(appearance, reduceMotion);
        engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
        window.resize(680, 860);
        window.show();
    }
    platform::Appearance appearance;
    platform::ReduceMotion reduceMotion;
    QQmlEngine engine;
    QQuickWindow window;
};

Engine& engine()
{
    static Engine shared;
    return shared;
}

std::unique_ptr<QQuickItem> buildPage(InsightsPage& page)
{
    QQmlComponent component(&engine().engine);
    component.setData("import Veltrin.Insights\nInsightsView { width: 680; height: 860 }", QUrl());
    auto* context = new QQmlContext(engine().engine.rootContext());
    auto* object
        = component.createWithInitialProperties({ { QStringLiteral("page"), QVariant::fromValue(&page) } }, context);
    auto item = std::unique_ptr<QQuickItem>(qobject_cast<QQuickItem*>(object));
    context->setParent(item.get());
    item->setParentItem(engine().window.contentItem());
    return item;
}

void PageBuiltAndFirstDrawnFromAYear(benchmark::State& state)
{
    testing::EmptyIcons icons;
    const Statistics statistics = widestYear();
    {
        // The QML types are compiled once a run, by the first page.
        InsightsPage page(icons.icons, engine().appearance);
        page.setStatistics(statistics);
        buildPage(page).reset();
    }
    for (auto _ : state) {
        InsightsPage page(icons.icons, engine().appearance);
        page.setAccent(pink);
        page.setStatistics(statistics);
        auto item = buildPage(page);
        const QImage frame = engine().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
        item.reset();
    }
}
BENCHMARK(PageBuiltAndFirstDrawnFromAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// Part of the above: the views made, not drawn.
void PageBuiltFromAYear(benchmark::State& state)
{
    testing::EmptyIcons icons;
    const Statistics statistics = widestYear();
    for (auto _ : state) {
        InsightsPage page(icons.icons, engine().appearance);
        page.setAccent(pink);
        page.setStatistics(statistics);
        auto item = buildPage(page);
        benchmark::DoNotOptimize(item.get());
        item.reset();
    }
}
BENCHMARK(PageBuiltFromAYear)->Unit(benchmark::kMillisecond)->UseRealTime();

// Part of the above: the page model alone.
void PageModelFromAYear(benchmark::State& state)
{
    testing::EmptyIcons icons;
    const Statistics statistics = widestYear();
    for (auto _ : state) {
        InsightsPage page(icons.icons, engine().appearance);
        page.setAccent(pink);
        page.setStatistics(statistics);
        benchmark::DoNotOptimize(page.heatmap()->cells().size());
    }
}
BENCHMARK(PageModelFromAYear)->Unit(benchmark::kMillisecond);

void ReferenceEmptyWindowFrame(benchmark::State& state)
{
    for (auto _ : state) {
        const QImage frame = engine().window.grabWindow();
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(ReferenceEmptyWindowFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void FrameWhileTheTooltipFades(benchmark::State& state)
{
    testing::EmptyIcons icons;
    InsightsPage page(icons.icons, engine().appearance);
    page.setAccent(pink);
    page.setStatistics(widestYear());
    auto item = buildPage(page);
    auto* canvas = item->findChild<ActivityCanvas*>();
    HeatmapModel& heatmap = *page.heatmap();
    int busy = 0;
    while (!heatmap.cells()[std::size_t(busy)] || !(heatmap.cells()[std::size_t(busy)]->total().seconds > 0))
        ++busy;
    const QPointF at = heatmap.cellRect(busy + 7 * 20, canvas->width()).center();
    int frame = 0;
    for (auto _ : state) {
        // In and out every nine frames, the length of the 0.15 s fade at 60 fps.
        if (frame % 9 == 0) {
            if ((frame / 9) % 2 == 0)
                heatmap.hoverAt(at, canvas->width());
            else
                heatmap.leave();
        }
        QCoreApplication::processEvents();
        const QImage image = engine().window.grabWindow();
        benchmark::DoNotOptimize(image.constBits());
        ++frame;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(FrameWhileTheTooltipFades)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return veltrin::bench::runViewBenchmarks(argc, argv);
}
