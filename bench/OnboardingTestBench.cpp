// The quick test, the language cloud and the welcome: hear() of a long
// answer beside a bare fold of the same text, fitted() of a long heard text,
// a painted frame of the typing line and a sampled entrance beside an empty
// page, and the cloud's layout of every catalogue language.

#include "catalog/Catalog.hpp"
#include "core/SpokenLanguage.hpp"
#include "onboarding/languages/Wrap.hpp"
#include "onboarding/quicktest/QuickTest.hpp"
#include "onboarding/quicktest/TakeLine.hpp"
#include "onboarding/welcome/WelcomeMotion.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/text/Normalization.hpp"
#include "platform/ui/TypeScale.hpp"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

using namespace veltrin;

namespace {

// The built-in catalogue: a catalogue over settings that hold none.
const Catalog& builtInCatalog()
{
    static platform::Defaults none { QDir::tempPath() + QStringLiteral("/veltrin-no-catalogue/defaults.json") };
    static const Catalog catalog { none };
    return catalog;
}

QString words(int count)
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list.append(i % 3 ? QStringLiteral("Everything") : QStringLiteral("wörks,"));
    return list.join(u' ');
}

void HearLongAnswer(benchmark::State& state)
{
    const Dictation::Answer answer { 2, Dictation::Words { words(200) } };
    for (auto _ : state) {
        QuickTest test;
        test.start({ QStringLiteral("everything works") }, 1);
        benchmark::DoNotOptimize(test.hear(answer));
    }
}
BENCHMARK(HearLongAnswer)->Unit(benchmark::kMicrosecond);

void ReferenceFoldAlone(benchmark::State& state)
{
    const QString text = words(200);
    for (auto _ : state)
        benchmark::DoNotOptimize(
            platform::text::folded(text, platform::text::caseInsensitive | platform::text::diacriticInsensitive));
}
BENCHMARK(ReferenceFoldAlone)->Unit(benchmark::kMicrosecond);

void FittedLongText(benchmark::State& state)
{
    const QString text = words(220).left(2000);
    const double inset = TakeLine::inset(QStringLiteral("everything works"));
    for (auto _ : state)
        benchmark::DoNotOptimize(TakeLine::fitted(text, inset));
}
BENCHMARK(FittedLongText)->Unit(benchmark::kMillisecond);

void TypingLineFrame(benchmark::State& state)
{
    TakeLine line;
    line.setPhrase(QStringLiteral("everything works"));
    QImage frame(272 * 2, 40 * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    for (auto _ : state) {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        line.paint(&painter);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(TypingLineFrame)->Unit(benchmark::kMillisecond);

void WelcomeEntranceFrame(benchmark::State& state)
{
    QImage frame(584 * 2, 332 * 2, QImage::Format_ARGB32_Premultiplied);
    frame.setDevicePixelRatio(2);
    const QFont font = platform::TypeScale::font(32, QFont::DemiBold);
    double t = 0;
    for (auto _ : state) {
        frame.fill(Qt::white);
        QPainter painter(&frame);
        QFont spaced = font;
        spaced.setLetterSpacing(QFont::AbsoluteSpacing, WelcomeMotion::entranceTracking(t, 32, -0.992, false));
        painter.setFont(spaced);
        painter.setOpacity(WelcomeMotion::entranceOpacity(t, true, false));
        painter.drawText(QPointF(220, 150 + WelcomeMotion::entranceOffset(t, false)), QStringLiteral("Veltrin"));
        t = t > 0.7 ? 0 : t + 1.0 / 60;
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(WelcomeEntranceFrame)->Unit(benchmark::kMillisecond);

void ReferenceEmptyPage(benchmark::State& state)
{
    QImage frame(584 * 2, 332 * 2, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        frame.fill(Qt::white);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(ReferenceEmptyPage)->Unit(benchmark::kMillisecond);

void CloudLayout(benchmark::State& state)
{
    const QList<SpokenLanguage> all = SpokenLanguage::all(builtInCatalog());
    for (auto _ : state) {
        QList<QSizeF> sizes;
        for (const SpokenLanguage& language : all)
            sizes.append({ platform::TypeScale::width(language.native(), 13, QFont::Medium, -0.05) + 38, 26 });
        benchmark::DoNotOptimize(Wrap::frames(sizes, 584));
    }
}
BENCHMARK(CloudLayout)->Unit(benchmark::kMillisecond);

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
