// The text rules of one 200-word take: filler removal, the "send it" split
// with the shipped rules, the collapse and the acceptance test. Together they
// must stay within 0.1 % of that take's formatting budget (1 s + 3 ms a word =
// 1.6 s, so 1.6 ms). References from the same run: one grapheme walk and one
// NFC pass over the take, the ICU work every rule builds on.

#include "formatting/Filler.hpp"
#include "formatting/FormatRules.hpp"
#include "formatting/SendIt.hpp"
#include "platform/core/Bundle.hpp"
#include "platform/text/Normalization.hpp"
#include "platform/text/Words.hpp"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

using namespace veltrin;

// 200 words of dictation, with fillers, a fragment, names and a trailing command.
QString take()
{
    const QString sentence = QStringLiteral(
        "Um, so I looked at report_v2.txt this morning and, uh, the numbers for the th- third quarter look right, "
        "but we should double check the totals with Anna before Friday.");
    QStringList words;
    while (words.size() < 197)
        words.append(sentence.split(QLatin1Char(' ')));
    words = words.first(197);
    words.append(QStringLiteral("Thanks, okay, send it.").split(QLatin1Char(' ')));
    return words.join(QLatin1Char(' '));
}

const SendIt::Rules& shippedRules()
{
    platform::Bundle::overrideMain(platform::Bundle::at(QStringLiteral(VELTRIN_BUNDLE_DIR)));
    static SendIt::Shipped shipped;
    const SendIt::Rules* rules = shipped.rules();
    if (!rules)
        std::abort();
    return *rules;
}

const QStringList english { QStringLiteral("en") };

void FillerStrip(benchmark::State& state)
{
    const QString text = take();
    for (auto _ : state)
        benchmark::DoNotOptimize(Filler::strip(text));
}

void SendItSplit(benchmark::State& state)
{
    const SendIt::Rules& rules = shippedRules();
    const QString text = Filler::strip(take());
    if (!SendIt::split(text, english, &rules))
        state.SkipWithError("the take's command was not found");
    for (auto _ : state)
        benchmark::DoNotOptimize(SendIt::split(text, english, &rules));
}

void Collapse(benchmark::State& state)
{
    const QString text = take();
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatRules::collapse(text));
}

void Accepted(benchmark::State& state)
{
    const QString input = FormatRules::collapse(take());
    const QString answer = input + QStringLiteral(" Cheers.");
    if (!FormatRules::accepted(answer, input))
        state.SkipWithError("the answer was refused");
    for (auto _ : state)
        benchmark::DoNotOptimize(FormatRules::accepted(answer, input));
}

// What the end of a take runs before the model, and the acceptance of its answer.
void AllTextRules(benchmark::State& state)
{
    const SendIt::Rules& rules = shippedRules();
    const QString text = take();
    for (auto _ : state) {
        const QString cleaned = Filler::strip(text);
        const auto split = SendIt::split(cleaned, english, &rules);
        const QString input = FormatRules::collapse(split.value_or(cleaned));
        benchmark::DoNotOptimize(FormatRules::accepted(input, input));
    }
}

void ReferenceGraphemeWalk(benchmark::State& state)
{
    const QString text = take();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::text::graphemes(text));
}

void ReferenceComposition(benchmark::State& state)
{
    const QString text = take();
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::text::normalized(text, platform::text::NormalForm::nfc));
}

BENCHMARK(FillerStrip)->Unit(benchmark::kMicrosecond);
BENCHMARK(SendItSplit)->Unit(benchmark::kMicrosecond);
BENCHMARK(Collapse)->Unit(benchmark::kMicrosecond);
BENCHMARK(Accepted)->Unit(benchmark::kMicrosecond);
BENCHMARK(AllTextRules)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReferenceGraphemeWalk)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReferenceComposition)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
