// The achievement board on one core at scale 2. One iteration of a frame
// benchmark is one frame: the lean's presentation values and the paint of
// the whole tree. The figure that matters is frames per second (60 needed,
// 16.7 ms a frame), beside the paint of the same tree at rest and of an
// empty frame of the same size. The showcase during a layout flight is
// measured beside the same showcase at rest. The twelve stickers' drawing is measured
// beside drawing the twelve bare emoji lines, the font work alone.

#include "achievements/Achievement.hpp"
#include "achievements/AchievementBoardView.hpp"
#include "achievements/CardLayers.hpp"
#include "achievements/Sparks.hpp"
#include "achievements/StickerArt.hpp"
#include "platform/layers/LayerRenderer.hpp"
#include "platform/layers/MediaClock.hpp"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QTextLayout>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace veltrin;

// Media time moved by hand, one frame at a time.
class FrameClock final : public platform::MediaClock {
public:
    FrameClock() { setShared(this); }
    ~FrameClock() override { setShared(nullptr); }
    [[nodiscard]] double now() const override { return m_now; }
    void step() { m_now += 1.0 / 60.0; }

private:
    double m_now = 10;
};

QStringList twelve()
{
    QStringList emoji;
    for (const Achievement::Rule& rule : Achievement::rules())
        emoji.append(rule.emoji());
    return emoji;
}

void DrawTwelveStickers(benchmark::State& state)
{
    const QStringList emoji = twelve();
    for (auto _ : state) {
        for (const QString& one : emoji)
            benchmark::DoNotOptimize(StickerArt::draw(one));
    }
}
BENCHMARK(DrawTwelveStickers)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the twelve emoji lines alone, laid out and drawn once each.
void DrawTwelveBareEmojiLines(benchmark::State& state)
{
    const QStringList emoji = twelve();
    QFont font(QStringLiteral("Noto Color Emoji"));
    font.setPixelSize(152);
    for (auto _ : state) {
        for (const QString& one : emoji) {
            QTextLayout layout(one, font);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(1e6);
            layout.endLayout();
            QImage image(int(std::ceil(line.horizontalAdvance())) + 16, int(std::ceil(line.height())) + 16,
                QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            line.draw(&painter, { 8, 8 });
            painter.end();
            benchmark::DoNotOptimize(image.constBits());
        }
    }
}
BENCHMARK(DrawTwelveBareEmojiLines)->Unit(benchmark::kMillisecond)->UseRealTime();

// The grid of twelve regular cards at a board width of 500 (4 columns of
// 116 points, 8 apart), ten unlocked, two locked, one of them new.
struct Grid {
    Grid()
    {
        top->setFrame({ 0, 0, 500, 474 });
        top->setBackgroundColor(palette.page);
        for (int i = 0; i < 12; ++i) {
            const Achievement::Rule& rule = Achievement::rules()[size_t(i)];
            auto card = CardLayers::make(CardStyle::regular, rule.number);
            top->addSublayer(card->rig.root());
            const QRectF rect((i % 4) * 124.0 + 6, (i / 4) * 158.0 + 4, 116, 150);
            card->show(Achievement(rule, i >= 10, i == 3), rect, StickerArt::draw(rule.emoji()), palette, false);
            cards.push_back(card);
        }
    }

    FrameClock clock;
    Palette palette { false, QColor(0x0a, 0x84, 0xff), 2 };
    std::shared_ptr<platform::Layer> top = platform::Layer::make();
    std::vector<std::shared_ptr<CardLayers>> cards;
};

void GridOfTwelveWithOneCardTiltingAndASparkBurst(benchmark::State& state)
{
    Grid grid;
    int frame = 0;
    for (auto _ : state) {
        // The pointer circles over the first card; a burst every second.
        const double a = frame * 0.1;
        grid.cards[0]->lean(Lean::at({ 58 + 40 * std::cos(a), 75 + 50 * std::sin(a) }, { 116, 150 }));
        if (frame % 60 == 0)
            Sparks::throwing({ 58, 46 }, *grid.cards[5]->rig.root(), grid.palette);
        const QImage image = platform::LayerRenderer::render(*grid.top, grid.clock.now(), { 500, 474 }, 2);
        benchmark::DoNotOptimize(image.constBits());
        grid.clock.step();
        ++frame;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(GridOfTwelveWithOneCardTiltingAndASparkBurst)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same grid at rest.
void GridOfTwelveAtRest(benchmark::State& state)
{
    Grid grid;
    for (auto _ : state) {
        const QImage image = platform::LayerRenderer::render(*grid.top, grid.clock.now(), { 500, 474 }, 2);
        benchmark::DoNotOptimize(image.constBits());
        grid.clock.step();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(GridOfTwelveAtRest)->Unit(benchmark::kMillisecond)->UseRealTime();

// The whole board in the showcase at a width of 500 while its stickers fly
// in from the grid: each 0.6 s (36 frames) the board switches back to the
// grid without motion and again into the showcase, so every frame is one of
// a flight; the switching frame includes the arrangement.
void ShowcaseDuringALayoutFlight(benchmark::State& state)
{
    FrameClock clock;
    QHash<QString, std::shared_ptr<const StickerArt>> art;
    QList<Achievement> achievements;
    for (const Achievement::Rule& rule : Achievement::rules()) {
        art.insert(rule.emoji(), StickerArt::draw(rule.emoji()));
        achievements.append(Achievement(rule, rule.number % 3 == 0, rule.number == 8));
    }
    const QColor accent(0x0a, 0x84, 0xff);
    const Palette palette(false, accent, 2);
    const auto view = AchievementBoardView::make();
    view->setWindow(true, 2);
    view->setSize({ 500, 234 });
    auto top = platform::Layer::make();
    top->setFrame({ 0, 0, 500, 234 });
    top->setBackgroundColor(palette.page);
    top->addSublayer(view->root());
    view->show(achievements, AchievementsLayout::grid, art, accent, false);
    int frame = 0;
    for (auto _ : state) {
        if (frame % 36 == 0) {
            view->show(achievements, AchievementsLayout::grid, art, accent, true);
            view->show(achievements, AchievementsLayout::showcase, art, accent, false);
            if (view->flightsLayer()->sublayers().empty()) {
                state.SkipWithError("the stickers did not fly");
                break;
            }
        }
        const QImage image = platform::LayerRenderer::render(*top, clock.now(), { 500, 234 }, 2);
        benchmark::DoNotOptimize(image.constBits());
        clock.step();
        ++frame;
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ShowcaseDuringALayoutFlight)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: the same showcase at rest.
void ShowcaseAtRest(benchmark::State& state)
{
    FrameClock clock;
    QHash<QString, std::shared_ptr<const StickerArt>> art;
    QList<Achievement> achievements;
    for (const Achievement::Rule& rule : Achievement::rules()) {
        art.insert(rule.emoji(), StickerArt::draw(rule.emoji()));
        achievements.append(Achievement(rule, rule.number % 3 == 0, rule.number == 8));
    }
    const QColor accent(0x0a, 0x84, 0xff);
    const auto view = AchievementBoardView::make();
    view->setWindow(true, 2);
    view->setSize({ 500, 234 });
    auto top = platform::Layer::make();
    top->setFrame({ 0, 0, 500, 234 });
    top->setBackgroundColor(Palette(false, accent, 2).page);
    top->addSublayer(view->root());
    view->show(achievements, AchievementsLayout::showcase, art, accent, false);
    for (auto _ : state) {
        const QImage image = platform::LayerRenderer::render(*top, clock.now(), { 500, 234 }, 2);
        benchmark::DoNotOptimize(image.constBits());
        clock.step();
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(ShowcaseAtRest)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reference: an empty frame of the same size and scale.
void EmptyFrame(benchmark::State& state)
{
    auto top = platform::Layer::make();
    top->setFrame({ 0, 0, 500, 474 });
    top->setBackgroundColor(Qt::white);
    for (auto _ : state) {
        const QImage image = platform::LayerRenderer::render(*top, 10, { 500, 474 }, 2);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(EmptyFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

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
