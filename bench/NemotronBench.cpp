// The streaming reader's costs.
//
// - MelFeatures: the log-mel features of 60 s of audio in one call, on one
//   thread, as a multiple of real time (target: at least 500), beside the
//   512-point transforms of the same frames alone (FFTW, the library's own
//   share) and the filter-bank product's share.
// - ChunkStep: one chunk step of a synthetic reader of plausible shapes: 56
//   new and 9 repeated mel frames, an encoder 1024 wide with 24 passes of a
//   1024 → 4096 → 1024 feed-forward layer over 8 frames (one layer's
//   weights, so the file stays small) and caches of [24, 1, 70, 1024] and
//   [24, 1, 1024, 8]; a two-layer LSTM prediction network 640 wide and a
//   joint 1024 + 640 → 640 → 8193 whose blank wins most frames. The figure
//   is the step's time over the chunk's 0.56 s (target: at most 0.5 on two
//   cores: run under `taskset -c 0,1`), beside the same model calls made
//   bare (the reader's own share is the difference) and the encoder's
//   GFLOP/s.
// - Swap: the growth of the peak resident memory while the recogniser
//   replaces the processor reader with the accelerated one (as the speech
//   model holder's compile does), beside the reader's weights.
//
// The program's main (with its application object) is SpeechBench.cpp's.

#include "models/tests/TestRouting.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/dsp/RealFft.hpp"
#include "platform/ml/Model.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Nemotron.hpp"
#include "speech/NemotronMel.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/TestModels.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <fstream>
#include <random>
#include <string>

namespace {

using namespace veltrin;
using Clock = std::chrono::steady_clock;

// Values are uniform between -scale and scale. The fixed seed repeats the same input on each run,
// and each caller here passes a seed of its own (1 to 17), so no two arrays are copies of one
// another.
std::vector<float> noise(std::size_t count, unsigned seed, float scale = 0.3f)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> sample(-scale, scale);
    std::vector<float> values(count);
    for (float& v : values)
        v = sample(random);
    return values;
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void MelFeatures(benchmark::State& state)
{
    // This is 960,000 samples, one minute at 16 kHz. The 60.0 in x_real_time below stands for this
    // length, so the two must change together.
    const std::vector<float> audio = noise(60 * 16000, 1);
    NemotronMel mel;
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        std::vector<float> features = mel(audio);
        // The clock is read while the features are still alive, so freeing them is not part of the
        // figure.
        total += seconds(Clock::now() - start);
        benchmark::DoNotOptimize(features.data());
    }
    const double perCall = total / double(state.iterations());

    // The transforms alone, on the same number of frames.
    platform::RealFft fft;
    std::array<float, platform::RealFft::length> frame {};
    // One frame is transformed over and over, so cutting the audio into frames and the filter bank
    // stay out of this time. The copy needs the audio to hold at least one frame, which a minute
    // does amply.
    std::copy_n(audio.begin(), frame.size(), frame.begin());
    std::array<float, platform::RealFft::bins> power {};
    // The count is one frame per hop plus one: a hop of 160 samples would give 960000 / 160 + 1 =
    // 6001.
    const std::size_t frames = audio.size() / NemotronMel::hop + 1;
    const auto start = Clock::now();
    for (int round = 0; round < 5; ++round) {
        for (std::size_t f = 0; f < frames; ++f) {
            fft.power(frame, power);
            benchmark::DoNotOptimize(power.data());
        }
    }
    // The mean of five passes over all the frames, comparable with perCall, which is also the cost
    // of one whole minute.
    const double transforms = seconds(Clock::now() - start) / 5;

    state.counters["x_real_time"] = 60.0 / perCall;
    state.counters["target_x_real_time"] = 500;
    state.counters["ms_per_60s"] = perCall * 1000;
    state.counters["fftw_alone_ms"] = transforms * 1000;
    state.counters["fftw_share"] = transforms / perCall;
}
BENCHMARK(MelFeatures)->Unit(benchmark::kMillisecond)->Iterations(10);

// Plausible shapes of the streaming model.
constexpr qint64 chunk = 56, pre = 9, total = chunk + pre, width = 1024, hidden = 640, layers = 2;
// The scripts, descriptions and metadata below repeat many of these sizes as literals (24, 640,
// 1024, 8193), so a change here must be made there too. The number of passes enters only the
// GFLOP/s figure; the encoder's loop has its own 24.
constexpr qint64 tokens = 8193, inner = 4096, passes = 24, frames = 8;
const std::vector<qint64> channelShape { 24, 1, 70, width };
const std::vector<qint64> timeShape { 24, 1, width, 8 };

// Writes a JSON array, such as "[24, 1, 70, 1024]", and "[]" for no dimensions. The model
// descriptions and the metadata both take their cache shapes from here, which keeps them in
// agreement.
QByteArray shape(const std::vector<qint64>& dimensions)
{
    QByteArray text = "[";
    for (std::size_t i = 0; i < dimensions.size(); ++i)
        text += (i ? ", " : "") + QByteArray::number(dimensions[i]);
    return text + "]";
}

testing::TestParameter weights(const char* name, std::vector<qint64> dimensions, unsigned seed, float scale)
{
    // The count is the product of the dimensions and is taken before they are moved into the
    // result: { 4096, 1024 } gives 4,194,304 values.
    qint64 count = 1;
    for (const qint64 d : dimensions)
        count *= d;
    return { QString::fromLatin1(name), std::move(dimensions), noise(std::size_t(count), seed, scale) };
}

// Stands in for the encoder with the right shapes and workload but random weights. Both caches
// come out in the shape they went in, so the outputs of one step can be the inputs of the next.
testing::TestModel encoder()
{
    // The first 64 of the 65 mel frames are averaged in groups of eight, giving 8 frames of 128
    // bands, which w_in widens to 1024. Each pass adds only a hundredth of its result, which keeps
    // 24 passes over the same weights from growing out of range. The channel cache drops its
    // oldest of 70 entries and appends the first encoded frame, and the time cache is halved
    // before half of the new frames is added, so its values stay bounded too.
    return { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    mel = x["mel"][0, :, :64].reshape(128, 8, 8).mean(2)
    h = torch.relu(torch.matmul(self.w_in, mel))
    for i in range(24):
        h = h + torch.matmul(self.w_down, torch.relu(torch.matmul(self.w_up, h))) * 0.01
    channel = x["cache_channel"]
    time = x["cache_time"]
    return {"encoded": h.unsqueeze(0),
            "cache_channel_out": torch.cat([channel[:, :, 1:, :], h[:, :1].t().reshape(1, 1, 1, 1024).expand(24, 1, 1, 1024)], 2),
            "cache_time_out": time * 0.5 + h[:, :8].unsqueeze(0).unsqueeze(0) * 0.5,
            "cache_len_out": x["cache_len"] + 1}
)"),
        .parameters = { weights("w_in", { width, 128 }, 2, 0.05f), weights("w_up", { inner, width }, 3, 0.03f),
            weights("w_down", { width, inner }, 4, 0.015f) },
        .submodules = {},
        .description = R"({"functions": [{"inputs": [
            {"name": "mel", "type": "float32", "shape": [1, 128, )"
            + QByteArray::number(total) + R"(]},
            {"name": "mel_length", "type": "int32", "shape": [1]},
            {"name": "cache_channel", "type": "float32", "shape": )"
            + shape(channelShape) + R"(},
            {"name": "cache_time", "type": "float32", "shape": )"
            + shape(timeShape) + R"(},
            {"name": "cache_len", "type": "int32", "shape": [1]},
            {"name": "prompt_id", "type": "int32", "shape": [1]}],
        "outputs": [{"name": "encoded", "type": "float32", "shape": [1, 1024, 8]},
            {"name": "cache_channel_out", "type": "float32", "shape": )"
            + shape(channelShape) + R"(},
            {"name": "cache_time_out", "type": "float32", "shape": )"
            + shape(timeShape) + R"(},
            {"name": "cache_len_out", "type": "int32", "shape": [1]}]}]})" };
}

// One prediction step: the last token's embedding goes through two LSTM cells, and the upper
// cell's output is joined with a single encoder frame to score all 8193 tokens. The states of both
// cells are stacked into [2, 1, 640] arrays on the way out, the layout in which they are read.
testing::TestModel decoder()
{
    // Only the bias is not random. Raising entry 0 by 1 means another token must beat the blank's
    // random score by more than 1 to be emitted, so some tokens still appear. The index must match
    // blank_idx in the metadata.
    std::vector<float> bias(tokens, 0.0f);
    bias[0] = 1.0f; // the blank wins most frames
    // Each LSTM matrix has 4 * 640 = 2560 rows because lstm_cell takes the weights of its three
    // gates and the cell candidate packed in one matrix.
    return { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    emb = self.embed[x["token"][0].long()]
    h = x["h_in"]
    c = x["c_in"]
    h0, c0 = torch.lstm_cell(emb, (h[0], c[0]), self.w_ih0, self.w_hh0, self.b_ih0, self.b_hh0)
    h1, c1 = torch.lstm_cell(h0, (h[1], c[1]), self.w_ih1, self.w_hh1, self.b_ih1, self.b_hh1)
    joint = torch.relu(torch.matmul(self.w_enc, x["encoder"][0, :, 0]) + torch.matmul(self.w_pred, h1[0]))
    logits = torch.matmul(self.w_out, joint) + self.b_out
    return {"logits": logits, "h_out": torch.stack([h0, h1]), "c_out": torch.stack([c0, c1])}
)"),
        .parameters = { weights("embed", { tokens, hidden }, 5, 0.1f),
            weights("w_ih0", { 4 * hidden, hidden }, 6, 0.04f), weights("w_hh0", { 4 * hidden, hidden }, 7, 0.04f),
            weights("b_ih0", { 4 * hidden }, 8, 0.01f), weights("b_hh0", { 4 * hidden }, 9, 0.01f),
            weights("w_ih1", { 4 * hidden, hidden }, 10, 0.04f), weights("w_hh1", { 4 * hidden, hidden }, 11, 0.04f),
            weights("b_ih1", { 4 * hidden }, 12, 0.01f), weights("b_hh1", { 4 * hidden }, 13, 0.01f),
            weights("w_enc", { hidden, width }, 14, 0.03f), weights("w_pred", { hidden, hidden }, 15, 0.04f),
            weights("w_out", { tokens, hidden }, 16, 0.03f), { QStringLiteral("b_out"), { tokens }, bias } },
        .submodules = {},
        .description = R"({"functions": [{"inputs": [
            {"name": "token", "type": "int32", "shape": [1, 1]},
            {"name": "token_length", "type": "int32", "shape": [1]},
            {"name": "h_in", "type": "float32", "shape": [2, 1, 640]},
            {"name": "c_in", "type": "float32", "shape": [2, 1, 640]},
            {"name": "encoder", "type": "float32", "shape": [1, 1024, 1]}],
        "outputs": [{"name": "logits", "type": "float32", "shape": [8193]},
            {"name": "h_out", "type": "float32", "shape": [2, 1, 640]},
            {"name": "c_out", "type": "float32", "shape": [2, 1, 640]}]}]})" };
}

// The synthetic reader's folder, made once.
const QString& folder()
{
    // Declared before the path because the path's initialiser writes into it. Being static, the
    // folder lasts until the program exits and is then removed, so the benchmarks can share it.
    static QTemporaryDir directory;
    static const QString path = [] {
        const QString path = directory.filePath(QStringLiteral("nemotron-v1"));
        QDir().mkpath(path);
        testing::writeCompiled(path + QStringLiteral("/encoder.mlmodelc"), encoder());
        testing::writeCompiled(path + QStringLiteral("/decoder_joint.mlmodelc"), decoder());
        QFile metadata(path + QStringLiteral("/metadata.json"));
        (void)metadata.open(QIODevice::WriteOnly);
        // These values must agree with the two models' shapes: 56 new and 9 repeated frames make
        // the 65 that the encoder's mel input is described with.
        metadata.write("{\"chunk_mel_frames\": " + QByteArray::number(chunk) + ", \"pre_encode_cache\": "
            + QByteArray::number(pre) + ", \"total_mel_frames\": " + QByteArray::number(total)
            + ", \"blank_idx\": 0, \"decoder_hidden\": 640, \"decoder_layers\": 2, \"encoder_dim\": 1024,"
              " \"default_prompt_id\": 0, \"cache_channel_shape\": "
            + shape(channelShape) + ", \"cache_time_shape\": " + shape(timeShape)
            + ", \"prompt_dictionary\": {\"auto\": 0}}");
        QFile tokenizer(path + QStringLiteral("/tokenizer.json"));
        (void)tokenizer.open(QIODevice::WriteOnly);
        // Each id from 1 to 8192 becomes a word of its own, such as "▁w7" for id 7. The leading
        // mark is the usual sentence-piece sign for a space, and ChunkStep relies on it when it
        // counts tokens by the spaces in the text.
        QByteArray pieces = "{\"0\": \"<blk>\"";
        for (qint64 id = 1; id < tokens; ++id)
            pieces += ", \"" + QByteArray::number(id) + "\": \"\u2581w" + QByteArray::number(id) + '"';
        tokenizer.write(pieces + "}");
        // Both files are closed as this scope ends, so their contents are written out before a
        // caller sees the path.
        return path;
    }();
    return path;
}

// The reader is kept across iterations, so its text and caches carry over as they would in a long
// recording, while the audio is the same each time. The library's own time also covers copying and
// counting the settled text; the counters use only the time spent in hear.
void ChunkStep(benchmark::State& state)
{
    Nemotron reader(folder(), QStringLiteral("audio/nemotron-v1"), platform::ComputeUnits::cpuOnly);
    reader.warm();
    // 56 frames of 160 samples are 8960 samples, or 0.56 s at 16 kHz: exactly the new audio of one
    // chunk.
    const std::vector<float> audio = noise(std::size_t(chunk) * 160, 17);
    double elapsed = 0;
    std::size_t emitted = 0;
    for (auto _ : state) {
        const QString before = reader.settled();
        const auto start = Clock::now();
        reader.hear(audio);
        elapsed += seconds(Clock::now() - start);
        // The text accumulates, so the tokens of this step are the growth in its spaces. This is
        // counted after the clock has stopped.
        emitted += std::size_t(reader.settled().count(QLatin1Char(' ')) - before.count(QLatin1Char(' ')));
    }
    const double perStep = elapsed / double(state.iterations());

    // The same calls made bare: one encoder run and one decoder run per frame
    // (plus one per emitted token), on inputs made once.
    const platform::Model encoderModel
        = platform::Model::load(folder() + QStringLiteral("/encoder.mlmodelc"), platform::ComputeUnits::cpuOnly);
    const platform::Model decoderModel
        = platform::Model::load(folder() + QStringLiteral("/decoder_joint.mlmodelc"), platform::ComputeUnits::cpuOnly);
    auto zeros = [](std::vector<qint64> dims) {
        qint64 count = 1;
        for (const qint64 d : dims)
            count *= d;
        return platform::MLArray::floats(std::move(dims), std::vector<float>(std::size_t(count), 0.0f));
    };
    const platform::Features encoderInputs { { QStringLiteral("mel"), zeros({ 1, 128, total }) },
        { QStringLiteral("mel_length"), platform::MLArray::ints({ 1 }, { qint32(total) }) },
        { QStringLiteral("cache_channel"), zeros(channelShape) }, { QStringLiteral("cache_time"), zeros(timeShape) },
        { QStringLiteral("cache_len"), platform::MLArray::ints({ 1 }, { 1 }) },
        { QStringLiteral("prompt_id"), platform::MLArray::ints({ 1 }, { 0 }) } };
    const platform::Features decoderInputs { { QStringLiteral("token"), platform::MLArray::ints({ 1, 1 }, { 0 }) },
        { QStringLiteral("token_length"), platform::MLArray::ints({ 1 }, { 1 }) },
        { QStringLiteral("h_in"), zeros({ 2, 1, 640 }) }, { QStringLiteral("c_in"), zeros({ 2, 1, 640 }) },
        { QStringLiteral("encoder"), zeros({ 1, 1024, 1 }) } };
    // Each of the 8 frames ends with one call that yields the blank, and each emitted token costs
    // one more: 5 tokens over 20 steps would give 8.25 calls per step.
    const double callsPerStep = double(frames) + double(emitted) / double(state.iterations());
    const int rounds = 10;
    benchmark::DoNotOptimize(encoderModel.predict(encoderInputs)); // warmed as the reader was
    benchmark::DoNotOptimize(decoderModel.predict(decoderInputs));
    auto start = Clock::now();
    for (int round = 0; round < rounds; ++round)
        benchmark::DoNotOptimize(encoderModel.predict(encoderInputs));
    const double encoderAlone = seconds(Clock::now() - start) / rounds;
    start = Clock::now();
    // 80 calls are timed to get a steady mean for one; the real number per step is applied
    // afterwards through callsPerStep.
    for (int round = 0; round < rounds * 8; ++round)
        benchmark::DoNotOptimize(decoderModel.predict(decoderInputs));
    const double decoderCall = seconds(Clock::now() - start) / (rounds * 8);
    const double bare = encoderAlone + callsPerStep * decoderCall;
    // Per pass and frame there are two matrix products of 1024 x 4096, each entry costing a
    // multiplication and an addition: 24 * 8 * 2 * 2 * 1024 * 4096 is about 3.22e9. The input
    // projection and the activations are left out. An encoder run of 0.1 s would thus show about
    // 32 GFLOP/s.
    const double encoderFlops = double(passes) * double(frames) * 2.0 * 2.0 * double(width) * double(inner);

    state.counters["ratio_to_0.56s"] = perStep / 0.56;
    state.counters["target_ratio"] = 0.5;
    state.counters["step_ms"] = perStep * 1000;
    state.counters["bare_calls_ms"] = bare * 1000;
    // A difference of two separately timed means, so when the reader adds little, timing noise can
    // push it below zero.
    state.counters["reader_own_ms"] = (perStep - bare) * 1000;
    state.counters["encoder_gflops"] = encoderFlops / encoderAlone / 1e9;
    state.counters["tokens_per_step"] = double(emitted) / double(state.iterations());
    state.counters["decoder_calls_per_step"] = callsPerStep;
}
BENCHMARK(ChunkStep)->Unit(benchmark::kMillisecond)->Iterations(20);

// The highest resident size since the process started or since the mark was last reset. The
// label's six characters are skipped, and stoll passes over the padding and stops at the unit.
// Without such a line the result is 0.
qint64 peakResidentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return 0;
}

// The resident size at this moment, unlike the peak above; Swap subtracts it from both readings.
qint64 residentKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return 0;
}

// Blocks until the task has finished while the event loop keeps turning, so that work which
// reports back through the loop can complete.
template <class T> void run(QCoro::Task<T> task)
{
    bool done = false;
    // The task and the flag are parameters, not captures: parameters live in the coroutine's
    // frame, whereas the lambda object is gone after this statement, while the coroutine may still
    // be suspended.
    auto root = [](QCoro::Task<T> task, bool& done) -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
    }(std::move(task), done);
    testing::waitUntil([&] { return done; }, std::chrono::minutes(5));
}

void Swap(benchmark::State& state)
{
    qint64 weightsBytes = 0;
    // The first call to folder() builds the models here, before anything is measured, so making
    // the random weights does not count towards the peak.
    for (const char* name : { "/encoder.mlmodelc/model.pt", "/decoder_joint.mlmodelc/model.pt" })
        weightsBytes += QFileInfo(folder() + QString::fromLatin1(name)).size();
    for (auto _ : state) {
        // Declared before the recogniser, which is given its routing, so that it is destroyed
        // after it.
        testing::TestRouting routed { platform::Defaults::standard() };
        AudioRecognition audio { platform::Defaults::standard(), routed.routing };
        run(audio.use(folder(), platform::ComputeUnits::cpuOnly, Engine::nemotron, QStringLiteral("n")));
        // Writing 5 lowers the kernel's peak mark to the current resident size. It has to follow
        // the first load, whose own peak would otherwise hide that of the swap. The temporary
        // stream is flushed and closed at the end of this statement, before the baseline is read.
        std::ofstream("/proc/self/clear_refs") << "5";
        const qint64 before = residentKiB();
        run(audio.use(folder(), platform::ComputeUnits::accelerated, Engine::nemotron, QStringLiteral("n")));
        // From 300 MiB before and a peak of 520 MiB this gives 220. Growth near weights_MiB or
        // above suggests that the old and new weights were in memory together.
        state.counters["peak_growth_MiB"] = double(peakResidentKiB() - before) / 1024;
        // What remains once the swap is over, as opposed to the passing peak.
        state.counters["after_swap_growth_MiB"] = double(residentKiB() - before) / 1024;
        run(audio.reset());
    }
    state.counters["weights_MiB"] = double(weightsBytes) / (1024.0 * 1024.0);
}
// A single iteration, because the counters set inside the loop are overwritten each time round,
// and memory the heap keeps from one swap would raise the next baseline.
BENCHMARK(Swap)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace
