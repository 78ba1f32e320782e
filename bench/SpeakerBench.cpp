// The speaker filter's end of a take: settling a 60 s take whose cache is
// full, with 24 rows no chunk step has seen, over the synthetic models of the
// tests (tones as voices). The recogniser waits 20 ms for this decision.
//
// Figures per settle: `own_ms`, the filter's own work (features, stacking,
// the input and output of the tail call, the refresh, voices and owner), as
// `own_of_grace`, its share of the 20 ms grace (target ≤ 0.25), beside
// `models_ms`, the time inside the diarizer and embedder, and the whole
// settle (the benchmark's time), both against the same 20 ms. The program's
// main is the speech bench's.

#include "platform/ml/Model.hpp"
#include "speech/EmbedderFeatures.hpp"
#include "speech/SpeakerStream.hpp"
#include "speech/Spectrum.hpp"
#include "speech/tests/SpeakerTesting.hpp"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

using namespace veltrin;
using Clock = std::chrono::steady_clock;

constexpr double grace = 20.0; // ms

struct Fixture {
    Fixture()
    {
        testing::writeSpeakerModel(folder.filePath(QStringLiteral("model")));
        const QString model = folder.filePath(QStringLiteral("model"));
        diarizer.emplace(
            platform::Model::load(model + QStringLiteral("/Diarizer.mlmodelc"), platform::ComputeUnits::accelerated));
        embedder.emplace(
            platform::Model::load(model + QStringLiteral("/Embedder.mlmodelc"), platform::ComputeUnits::accelerated));
        models.diarize = [this](std::span<const float> embeds, int rows) { return diarize(embeds, rows); };
        models.embed = [this](std::span<const float> samples) { return embed(samples); };
    }

    // As the filter calls the diarizer: padded to the function's length, in float16.
    std::vector<float> diarize(std::span<const float> embeds, int rows)
    {
        const int length = rows <= 64 ? 64 : rows <= 128 ? 128 : 192;
        std::vector<float> packed(embeds.begin(), embeds.end());
        packed.resize(std::size_t(length) * 512, 0.0f);
        std::vector<float> mask(std::size_t(length), 0.0f);
        std::fill_n(mask.begin(), rows, 1.0f);
        platform::Features inputs {
            { QStringLiteral("packed"), platform::MLArray::halves({ 1, length, 512 }, std::move(packed)) },
            { QStringLiteral("mask"), platform::MLArray::halves({ 1, length }, std::move(mask)) },
        };
        const auto start = Clock::now();
        const platform::Features outputs = diarizer->predict(QStringLiteral("t") + QString::number(length), inputs);
        modelTime += Clock::now() - start;
        const std::vector<float>& probs = outputs.at(QStringLiteral("probs")).floats();
        return { probs.begin(), probs.begin() + std::ptrdiff_t(rows) * 8 };
    }

    // As the filter embeds a voice (fewer than 3 frames give none).
    std::optional<std::vector<float>> embed(std::span<const float> samples)
    {
        std::vector<float> features = EmbedderFeatures::of(samples, spectrum);
        const int frames = int(features.size() / 80);
        if (frames < 3)
            return std::nullopt;
        while (features.size() < 32 * 80)
            features.insert(features.end(), features.begin(), features.begin() + std::ptrdiff_t(frames) * 80);
        const int used = std::clamp(int(features.size() / 80), 32, 3000);
        features.resize(std::size_t(used) * 80);
        const auto start = Clock::now();
        const platform::Features outputs
            = embedder->predict({ { QStringLiteral("feats"), platform::MLArray::floats({ 1, used, 80 }, features) } });
        modelTime += Clock::now() - start;
        std::vector<float> vector = outputs.at(QStringLiteral("embs")).floats();
        double sum = 0;
        for (const float value : vector)
            sum += double(value) * value;
        for (float& value : vector)
            value /= float(std::sqrt(sum) + 1e-9);
        return vector;
    }

    QTemporaryDir folder;
    std::optional<platform::Model> diarizer;
    std::optional<platform::Model> embedder;
    SpeakerTables tables = testing::speakerTables();
    Spectrum spectrum;
    SpeakerStream::Models models;
    Clock::duration modelTime {};
};

// 743 rows and a little: 720 rows diarized by the chunk steps, 22 stacked
// during the take, 24 at the end.
std::vector<float> minuteTake()
{
    std::vector<float> samples;
    for (int turn = 0; turn < 15; ++turn) {
        const std::vector<float> part = testing::take(50, { { turn % 3, 0, 40 }, { (turn + 1) % 3, 35, 50 } });
        samples.insert(samples.end(), part.begin(), part.end());
    }
    samples.resize(743 * 1280 + 50);
    return samples;
}

void settleAtTheEndOfAMinute(benchmark::State& state)
{
    Fixture fixture;
    const std::vector<float> samples = minuteTake();
    const SpeakerFilter::Voice profile { std::vector<float>(80, 1.0f), 300 };

    Clock::duration whole {};
    Clock::duration models {};
    for (auto _ : state) {
        // Heard as a take is, buffer after buffer (untimed), so that its
        // arrays have grown as they do.
        SpeakerStream stream(fixture.tables);
        for (std::size_t at = 0; at < samples.size(); at += 1600)
            stream.hear(std::span(samples).subspan(at, std::min<std::size_t>(1600, samples.size() - at)),
                fixture.spectrum, fixture.models);
        if (stream.cache().size() != 128 || stream.rows() - stream.begun() != 22) {
            state.SkipWithError("the take does not end as intended");
            return;
        }
        const int begun = stream.begun();
        fixture.modelTime = {};
        const auto start = Clock::now();
        benchmark::DoNotOptimize(stream.settle(fixture.spectrum, fixture.models, profile));
        const auto took = Clock::now() - start;
        whole += took;
        models += fixture.modelTime;
        state.SetIterationTime(std::chrono::duration<double>(took).count());
        if (stream.rows() - begun != 24)
            state.SkipWithError("the tail is not 24 rows");
    }
    const double iterations = double(state.iterations());
    const double wholeMs = std::chrono::duration<double, std::milli>(whole).count() / iterations;
    const double modelMs = std::chrono::duration<double, std::milli>(models).count() / iterations;
    state.counters["whole_ms"] = wholeMs;
    state.counters["models_ms"] = modelMs;
    state.counters["own_ms"] = wholeMs - modelMs;
    state.counters["own_of_grace"] = (wholeMs - modelMs) / grace;
    state.counters["whole_of_grace"] = wholeMs / grace;
    state.counters["grace_ms"] = grace;
}

BENCHMARK(settleAtTheEndOfAMinute)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);

} // namespace
