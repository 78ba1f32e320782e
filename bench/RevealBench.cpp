// The reveal's plans with the real text measure. Takes: 20 examples of 40
// words with three fixes each, one example of 500 words, and the 20 with a
// 2,000-word example added (which fits no screen and must cost little).
// Words: vocabularies of 500 and 2,000 learned words, most of them too long
// to show. The reference is the measure alone: every word of the 20 examples
// measured once at each of the four sizes.
// Frames, at two device pixels per point in the software renderer: a frame
// of the whole reveal page (the flow page, the takes screen mid-sentence and
// the footer, the clock ticked) beside a frame of the takes screen's view
// alone in a window of the same size, in the same run.

#include "onboarding/controls/Feedback.hpp"
#include "personal/reveal/PersonalIntro.hpp"
#include "personal/reveal/Takes.hpp"
#include "personal/reveal/TakesView.hpp"
#include "personal/reveal/Words.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/SoundFile.hpp"
#include "platform/ui/Appearance.hpp"
#include "platform/ui/Haptics.hpp"
#include "platform/ui/ReduceMotion.hpp"
#include "platform/ui/TypeScale.hpp"
#include "platform/ui/UiQml.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStringList>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(Veltrin_Personal_RevealPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_Onboarding_ControlsPlugin)
Q_IMPORT_QML_PLUGIN(Veltrin_UiPlugin)

#include <benchmark/benchmark.h>

namespace {

using namespace veltrin;

ModelReport::Example sentence(int words, int seed)
{
    static const QStringList vocabulary { QStringLiteral("the"), QStringLiteral("meeting"), QStringLiteral("moved"),
        QStringLiteral("to"), QStringLiteral("Thursday"), QStringLiteral("because"), QStringLiteral("Kubernetes"),
        QStringLiteral("cluster"), QStringLiteral("needs"), QStringLiteral("an"), QStringLiteral("upgrade"),
        QStringLiteral("with"), QStringLiteral("Priya"), QStringLiteral("and"), QStringLiteral("Jonas") };
    QString text;
    std::vector<ModelReport::Replacement> fixes;
    for (int i = 0; i < words; ++i) {
        const QString word = vocabulary[(i * 7 + seed) % vocabulary.size()];
        if (i % 13 == 5)
            fixes.push_back({ text.size(), text.size() + word.size(), word.toUpper() });
        text += word + u' ';
    }
    return { text.trimmed(), fixes };
}

std::vector<ModelReport::Example> twenty()
{
    std::vector<ModelReport::Example> examples;
    for (int i = 0; i < 20; ++i)
        examples.push_back(sentence(40, i));
    return examples;
}

void plan(benchmark::State& state, std::vector<ModelReport::Example> examples)
{
    const Takes::Measure measure = Takes::measure();
    for (auto _ : state)
        benchmark::DoNotOptimize(Takes::plan(examples, measure).takes.size());
}

void TakesPlanTwentyOfFortyWords(benchmark::State& state)
{
    plan(state, twenty());
}

void TakesPlanFiveHundredWords(benchmark::State& state)
{
    plan(state, { sentence(500, 3) });
}

void TakesPlanWithATwoThousandWordExample(benchmark::State& state)
{
    auto examples = twenty();
    examples.push_back(sentence(2000, 1));
    plan(state, examples);
}

void MeasureEveryWordOnceAtEachSize(benchmark::State& state)
{
    QStringList words;
    for (const auto& example : twenty())
        words += example.text.split(u' ');
    for (auto _ : state) {
        double sum = 0;
        for (const double size : Takes::sizes) {
            for (const QString& word : words)
                sum += platform::TypeScale::width(word, size, QFont::Normal, Takes::kern);
        }
        benchmark::DoNotOptimize(sum);
    }
}

void wordsPlan(benchmark::State& state, int count)
{
    std::vector<ModelReport::Word> vocabulary;
    for (int i = 0; i < count; ++i) {
        const QString text = QStringLiteral("learned term number %1 of the vocabulary").left(8 + i % 32);
        vocabulary.push_back({ text, text.toUpper(), qint64(i % 17) });
    }
    const Words::Measure measure = Words::measure();
    for (auto _ : state)
        benchmark::DoNotOptimize(Words::plan(vocabulary, measure).has_value());
}

void WordsPlanFiveHundredWords(benchmark::State& state)
{
    wordsPlan(state, 500);
}

void WordsPlanTwoThousandWords(benchmark::State& state)
{
    wordsPlan(state, 2000);
}

BENCHMARK(WordsPlanFiveHundredWords)->Unit(benchmark::kMillisecond);
BENCHMARK(WordsPlanTwoThousandWords)->Unit(benchmark::kMillisecond);
BENCHMARK(TakesPlanTwentyOfFortyWords)->Unit(benchmark::kMillisecond);
BENCHMARK(TakesPlanFiveHundredWords)->Unit(benchmark::kMillisecond);
BENCHMARK(TakesPlanWithATwoThousandWordExample)->Unit(benchmark::kMillisecond);
BENCHMARK(MeasureEveryWordOnceAtEachSize)->Unit(benchmark::kMillisecond);

} // namespace

namespace {

using namespace veltrin;

// Three sentences of twelve words, one fix each: the takes screen's cycle.
std::vector<ModelReport::Example> three()
{
    return { sentence(12, 0), sentence(12, 3), sentence(12, 6) };
}

ModelReport report()
{
    return { 0.052, 0.031, three(), { { QStringLiteral("pria"), QStringLiteral("Priya"), 4 } } };
}

platform::Appearance& appearance()
{
    static platform::Appearance made;
    return made;
}

platform::ReduceMotion& reduceMotion()
{
    static platform::ReduceMotion made;
    return made;
}

// A window of the page size holding `item`, made visible.
std::unique_ptr<QQuickWindow> show(QQuickItem& item)
{
    auto window = std::make_unique<QQuickWindow>();
    window->resize(680, 448);
    item.setParentItem(window->contentItem());
    window->show();
    return window;
}

void RevealPageFrame(benchmark::State& state)
{
    const testing::TemporaryHome home; // the defaults the accent is read from
    testing::FakeClock clock;
    platform::RecordingHaptics haptics;
    platform::SoundFile silence { QString() };
    Feedback feedback { haptics, silence };
    PersonalIntro intro(report(), { feedback, clock, platform::Defaults::standard(), [] {}, [] {}, [] {} });
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/qt/qml"));
    engine.rootContext()->setContextProperty(QStringLiteral("theIntro"), &intro);
    QQmlComponent component(&engine);
    component.setData("import Veltrin.Personal.Reveal\nPersonalIntroView { intro: theIntro }", QUrl());
    std::unique_ptr<QObject> root(component.create());
    auto* page = qobject_cast<QQuickItem*>(root.get());
    if (!page) {
        state.SkipWithError(qPrintable(component.errorString()));
        return;
    }
    const auto window = show(*page);
    clock.advance(std::chrono::milliseconds(1500)); // mid-sentence, fixes wiping in
    for (auto _ : state) {
        clock.advance(std::chrono::microseconds(16667));
        intro.tick();
        benchmark::DoNotOptimize(window->grabWindow());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["scale"] = window->effectiveDevicePixelRatio();
}

void TakesViewAloneFrame(benchmark::State& state)
{
    TakesScreen screen(Takes::plan(three(), Takes::measure()), Ink::make(QColor(255, 45, 85), true, false));
    TakesView view;
    view.setSize(QSizeF(584, 332));
    view.setScreen(&screen);
    const auto window = show(view);
    double t = 1.5;
    for (auto _ : state) {
        t += 1.0 / 60;
        screen.setT(t);
        benchmark::DoNotOptimize(window->grabWindow());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(TakesViewAloneFrame)->Unit(benchmark::kMillisecond);
BENCHMARK(RevealPageFrame)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_SCALE_FACTOR", "2");
    qputenv("QT_QUICK_BACKEND", "software");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    platform::registerUiQmlTypes(appearance(), reduceMotion());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
