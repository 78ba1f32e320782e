// The reveal's plans with the real text measure. Takes: 20 examples of 40
// words with three fixes each, one example of 500 words, and the 20 with a
// 2,000-word example added (which fits no screen and must cost little).
// Words: vocabularies of 500 and 2,000 learned words, most of them too long
// to show. The reference is the measure alone: every word of the 20 examples
// measured once at each of the four sizes.

#include "personal/reveal/Takes.hpp"
#include "personal/reveal/Words.hpp"
#include "platform/ui/TypeScale.hpp"

#include <QGuiApplication>
#include <QStringList>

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

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
