// What reading speech costs, with synthetic models of the real shapes, on the
// cores this process may use (run it as `taskset -c 0,1 speech_bench`).
//
// - ParakeetWindowDecode: one 14.88 s window through the Parakeet reader
//   (a cheap encoder of the real output [1, 1024, 188]; the real prediction
//   network, an LSTM of 2 x 640 over 8193 token embeddings; the real joint,
//   1024 + 640 -> 640 -> 8193 tokens and 5 durations, top 4; the blank wins
//   4 frames in 5). The same model calls are then made bare, straight on the
//   TorchScript methods: what is left of the window's time is the decode
//   around the models (input and output arrays, checks, beam bookkeeping,
//   stitching). Targets: at most 0.05 of the window's duration, and at most
//   0.05 of the time inside the modules.
// - JointCallLayerCost: one joint call through the model layer against the
//   bare method call on the same module. Target: at most 1.1.
// - ParakeetEncoder: an encoder of the real layer count and widths (24
//   conformer blocks of width 1024, feed-forward 4096, 8 heads, convolution
//   kernel 9, 8x subsampling; the blocks share one set of weights, so the
//   work is the real one in a tenth of the memory) over one window, as a
//   real-time factor, beside its GFLOPs, the BLAS that LibTorch loaded, and
//   this machine's matrix-product rate measured in the same run.
// - ParakeetWarm: warm() of a reader with that encoder.
// - FirstTakeAfterQuiet: release to text of the first take after 10 s of
//   quiet, through the recogniser as the capture drives it, beside a warm take
//   of the same length in the same run (the reference), the same pair read by
//   a bare reader that is never warmed, and the same pair of bare encoder
//   calls (the library alone); each with its processor time and the warm
//   calls' spread, and the time the hypervisor took from this process's
//   processors during the run. Target: at most 100 ms more.

#include "models/tests/TestRouting.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/ml/Model.hpp"
#include "speech/AudioRecognition.hpp"
#include "speech/Parakeet.hpp"
#include "tests/support/TestModels.hpp"

#include <ATen/Parallel.h>
#include <oneapi/dnnl/dnnl.h>
#include <torch/script.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace veltrin;
using Clock = std::chrono::steady_clock;
using platform::ComputeUnits;
using platform::Features;
using platform::MLArray;

constexpr double windowSeconds = double(Parakeet::window) / 16000.0;
constexpr qint64 width = 1024;
constexpr qint64 hidden = 640;
constexpr qint64 vocabulary = 8193;
constexpr qint64 durations = 5;
constexpr qint64 frames = 188;
constexpr qint64 layers = 24;
constexpr qint64 feedForward = 4096;
constexpr qint64 heads = 8;
constexpr qint64 kernel = 9;
constexpr qint64 melBands = 128;
constexpr qint64 melFrames = 1500;
constexpr qint64 hop = 160;

double seconds(Clock::duration duration)
{
    return std::chrono::duration<double>(duration).count();
}

// Uniform weights of the variance a layer of `fanIn` inputs is initialised with.
testing::TestParameter weights(const char* name, std::vector<qint64> shape, qint64 fanIn, quint64 seed)
{
    qint64 count = 1;
    for (const qint64 d : shape)
        count *= d;
    std::vector<float> values(static_cast<std::size_t>(count));
    const float scale = std::sqrt(3.0f / float(fanIn));
    quint64 state = seed * 0x9E3779B97F4A7C15ull + 1;
    for (float& value : values) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        value = scale * (float(state >> 40) / float(1 << 24) * 2.0f - 1.0f);
    }
    return { QString::fromLatin1(name), std::move(shape), std::move(values) };
}

testing::TestParameter constant(const char* name, std::vector<qint64> shape, std::vector<float> values)
{
    return { QString::fromLatin1(name), std::move(shape), std::move(values) };
}

QByteArray describe(const QString& inputs, const QString& outputs)
{
    return (QStringLiteral("{\"functions\": [{\"inputs\": [") + inputs + QStringLiteral("], \"outputs\": [") + outputs
        + QStringLiteral("]}]}"))
        .toUtf8();
}

const QString audioInputs = QStringLiteral(R"({"name": "audio_signal", "type": "float32", "shape": [1, 240000]},
    {"name": "audio_length", "type": "int32", "shape": [1]})");
const QString encoderOutputs = QStringLiteral(R"({"name": "encoder", "type": "float32", "shape": [1, 1024, 188]},
    {"name": "encoder_length", "type": "int32", "shape": [1]})");

// The audio handed on as it is, and an encoder whose channel 0 is +1 where the
// blank should win (4 frames in 5) and -1 elsewhere.
testing::TestModel cheapPreprocessor()
{
    return { QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    return {"mel": x["audio_signal"] * 1.0, "mel_length": x["audio_length"] + 0}
)"),
        {}, {}, describe(audioInputs, QStringLiteral(R"({"name": "mel", "type": "float32", "shape": [1, 240000]},
            {"name": "mel_length", "type": "int32", "shape": [1]})")) };
}

testing::TestModel cheapEncoder()
{
    std::vector<float> pattern(frames);
    for (qint64 t = 0; t < frames; ++t)
        pattern[std::size_t(t)] = t % 5 == 2 ? -1.0f : 1.0f;
    return { QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    n = x["mel_length"]
    out = torch.cat([self.pattern, torch.zeros([1, 1023, 188])], 1)
    return {"encoder": out, "encoder_length": torch.div(n + 1279, 1280, rounding_mode='floor').int()}
)"),
        { constant("pattern", { 1, 1, frames }, pattern) }, {},
        describe(QStringLiteral(R"({"name": "mel", "type": "float32", "shape": [1, 240000]},
            {"name": "mel_length", "type": "int32", "shape": [1]})"),
            encoderOutputs) };
}

testing::TestModel decoder()
{
    return { QStringLiteral(R"(
def cell(self, x: Tensor, h: Tensor, c: Tensor, wi: Tensor, wh: Tensor, b: Tensor) -> Tuple[Tensor, Tensor]:
    gates = torch.matmul(x, wi.t()) + torch.matmul(h, wh.t()) + b
    i, f, g, o = gates.chunk(4, 1)
    c1 = torch.sigmoid(f) * c + torch.sigmoid(i) * torch.tanh(g)
    return torch.sigmoid(o) * torch.tanh(c1), c1

def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    token = int(x["targets"][0, 0])
    e = self.embedding[token].reshape([1, 640])
    h = x["h_in"]
    c = x["c_in"]
    h0, c0 = self.cell(e, h[0], c[0], self.wi0, self.wh0, self.b0)
    h1, c1 = self.cell(h0, h[1], c[1], self.wi1, self.wh1, self.b1)
    return {"decoder": h1.reshape([1, 640, 1]), "h_out": torch.stack([h0, h1]), "c_out": torch.stack([c0, c1])}
)"),
        { weights("embedding", { vocabulary, hidden }, 1, 1), weights("wi0", { 4 * hidden, hidden }, hidden, 2),
            weights("wh0", { 4 * hidden, hidden }, hidden, 3), weights("b0", { 1, 4 * hidden }, hidden, 4),
            weights("wi1", { 4 * hidden, hidden }, hidden, 5), weights("wh1", { 4 * hidden, hidden }, hidden, 6),
            weights("b1", { 1, 4 * hidden }, hidden, 7) },
        {},
        describe(QStringLiteral(R"({"name": "targets", "type": "int32", "shape": [1, 1]},
            {"name": "target_length", "type": "int32", "shape": [1]},
            {"name": "h_in", "type": "float32", "shape": [2, 1, 640]},
            {"name": "c_in", "type": "float32", "shape": [2, 1, 640]})"),
            QStringLiteral(R"({"name": "decoder", "type": "float32", "shape": [1, 640, 1]},
            {"name": "h_out", "type": "float32", "shape": [2, 1, 640]},
            {"name": "c_out", "type": "float32", "shape": [2, 1, 640]})")) };
}

// The blank's logit moves by 50 with encoder channel 0; the duration is 1.
testing::TestModel joint()
{
    std::vector<float> blankMask(vocabulary, 0.0f);
    blankMask.back() = 50.0f;
    std::vector<float> durationBias(durations, 0.0f);
    durationBias[1] = 100.0f;
    return { QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    e = x["encoder_step"].reshape([1, 1024])
    d = x["decoder_step"].reshape([1, 640])
    hidden = torch.relu(torch.matmul(e, self.we.t()) + torch.matmul(d, self.wd.t()) + self.b)
    out = torch.matmul(hidden, self.wo.t()).reshape([8198])
    tokens = out[:8193] + self.blank * e[0, 0]
    scores, ids = torch.topk(tokens, 4)
    duration = torch.argmax(out[8193:] + self.durationBias).reshape([1])
    return {"top_k_ids": ids.int(), "top_k_logits": scores, "duration": duration.int()}
)"),
        { weights("we", { hidden, width }, width, 11), weights("wd", { hidden, hidden }, hidden, 12),
            weights("b", { 1, hidden }, hidden, 13), weights("wo", { vocabulary + durations, hidden }, hidden, 14),
            constant("blank", { vocabulary }, blankMask), constant("durationBias", { durations }, durationBias) },
        {},
        describe(QStringLiteral(R"({"name": "encoder_step", "type": "float32", "shape": [1, 1024, 1]},
            {"name": "decoder_step", "type": "float32", "shape": [1, 640, 1]})"),
            QStringLiteral(R"({"name": "top_k_ids", "type": "int32", "shape": [4]},
            {"name": "top_k_logits", "type": "float32", "shape": [4]},
            {"name": "duration", "type": "int32", "shape": [1]})")) };
}

// The same inputs and outputs without the products: the embedding row is the
// output, and the joint's scores are fixed but for the blank's.
testing::TestModel hollowDecoder()
{
    return { QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    token = int(x["targets"][0, 0])
    return {"decoder": self.embedding[token].reshape([1, 640, 1]), "h_out": x["h_in"] * 1.0, "c_out": x["c_in"] * 1.0}
)"),
        { weights("embedding", { vocabulary, hidden }, 1, 1) }, {}, decoder().description };
}

testing::TestModel hollowJoint()
{
    std::vector<float> blankMask(vocabulary, 0.0f);
    blankMask.back() = 50.0f;
    return { QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    e = x["encoder_step"].reshape([1, 1024])
    tokens = self.scores + self.blank * e[0, 0]
    scores, ids = torch.topk(tokens, 4)
    return {"top_k_ids": ids.int(), "top_k_logits": scores, "duration": torch.ones([1]).int()}
)"),
        { weights("scores", { vocabulary }, 1, 15), constant("blank", { vocabulary }, blankMask) }, {},
        joint().description };
}

// 128 bands every 160 samples, from one product per frame.
testing::TestModel melPreprocessor()
{
    return { QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    a = x["audio_signal"].reshape([1500, 160])
    mel = torch.matmul(a, self.window.t()).t().reshape([1, 128, 1500])
    return {"mel": mel, "mel_length": torch.div(x["audio_length"], 160, rounding_mode='floor').int()}
)"),
        { weights("window", { melBands, hop }, hop, 21) }, {},
        describe(audioInputs, QStringLiteral(R"({"name": "mel", "type": "float32", "shape": [1, 128, 1500]},
            {"name": "mel_length", "type": "int32", "shape": [1]})")) };
}

testing::TestModel conformer()
{
    return { QStringLiteral(R"(
def feed(self, x: Tensor, a: Tensor, b: Tensor) -> Tensor:
    y = torch.layer_norm(x, [1024])
    return torch.matmul(torch.silu(torch.matmul(y, a.t())), b.t())

def block(self, x: Tensor) -> Tensor:
    x = x + 0.5 * self.feed(x, self.f1a, self.f1b)
    y = torch.layer_norm(x, [1024])
    q, k, v = torch.matmul(y, self.qkv.t()).chunk(3, 1)
    q = q.reshape([188, 8, 128]).transpose(0, 1)
    k = k.reshape([188, 8, 128]).transpose(0, 1)
    v = v.reshape([188, 8, 128]).transpose(0, 1)
    a = torch.softmax(torch.matmul(q, k.transpose(1, 2)) * 0.08838834764831845, -1)
    o = torch.matmul(a, v).transpose(0, 1).reshape([188, 1024])
    x = x + torch.matmul(o, self.out.t())
    y = torch.glu(torch.matmul(torch.layer_norm(x, [1024]), self.pw1.t()), 1)
    y = torch.silu(torch.conv1d(y.t().unsqueeze(0), self.dw, None, [1], [4], [1], 1024)).squeeze(0).t()
    x = x + torch.matmul(y, self.pw2.t())
    x = x + 0.5 * self.feed(x, self.f2a, self.f2b)
    return torch.layer_norm(x, [1024])

def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    mel = torch.cat([x["mel"][0].t(), torch.zeros([4, 128])], 0).reshape([188, 1024])
    h = torch.matmul(mel, self.sub.t())
%1    n = x["mel_length"]
    return {"encoder": h.t().reshape([1, 1024, 188]), "encoder_length": torch.div(n + 7, 8, rounding_mode='floor').int()}
)")
                 .arg(QStringLiteral("    h = self.block(h)\n").repeated(int(layers))),
        { weights("sub", { width, width }, width, 31), weights("f1a", { feedForward, width }, width, 32),
            weights("f1b", { width, feedForward }, feedForward, 33), weights("f2a", { feedForward, width }, width, 34),
            weights("f2b", { width, feedForward }, feedForward, 35), weights("qkv", { 3 * width, width }, width, 36),
            weights("out", { width, width }, width, 37), weights("pw1", { 2 * width, width }, width, 38),
            weights("dw", { width, 1, kernel }, kernel, 39), weights("pw2", { width, width }, width, 40) },
        {},
        describe(QStringLiteral(R"({"name": "mel", "type": "float32", "shape": [1, 128, 1500]},
            {"name": "mel_length", "type": "int32", "shape": [1]})"),
            encoderOutputs) };
}

// Floating-point operations of the encoder over one window.
double encoderFlops()
{
    const double perFrame = 2.0 * double(width * width) // subsampling
        + double(layers)
            * (2.0
                    * double(4 * width * feedForward + 3 * width * width + width * width + 2 * width * width
                        + width * kernel + width * width)
                + 2.0 * 2.0 * double(frames * width)); // scores and weighted values
    return perFrame * double(frames);
}

void writeVocabulary(const QString& folder)
{
    QJsonObject pieces;
    for (int id = 0; id < 8192; ++id)
        pieces.insert(QString::number(id), QStringLiteral(" t%1").arg(id));
    QFile file(folder + QStringLiteral("/parakeet_v3_vocab.json"));
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(pieces).toJson(QJsonDocument::Compact));
}

struct Folders {
    QTemporaryDir directory;
    QString decode = directory.filePath(QStringLiteral("decode"));
    QString full = directory.filePath(QStringLiteral("full"));
    QString hollow = directory.filePath(QStringLiteral("hollow"));

    Folders()
    {
        const auto write = [](const QString& folder, const char* name, const testing::TestModel& model) {
            testing::writeCompiled(folder + QLatin1Char('/') + QLatin1StringView(name), model);
        };
        for (const QString& folder : { decode, full }) {
            QDir().mkpath(folder);
            write(folder, "Decoder.mlmodelc", decoder());
            write(folder, "JointDecisionv3.mlmodelc", joint());
            writeVocabulary(folder);
        }
        write(decode, "Preprocessor.mlmodelc", cheapPreprocessor());
        write(decode, "Encoder.mlmodelc", cheapEncoder());
        QDir().mkpath(hollow);
        write(hollow, "Preprocessor.mlmodelc", cheapPreprocessor());
        write(hollow, "Encoder.mlmodelc", cheapEncoder());
        write(hollow, "Decoder.mlmodelc", hollowDecoder());
        write(hollow, "JointDecisionv3.mlmodelc", hollowJoint());
        writeVocabulary(hollow);
        write(full, "Preprocessor.mlmodelc", melPreprocessor());
        write(full, "Encoder.mlmodelc", conformer());
    }
};

Folders& folders()
{
    static Folders made;
    return made;
}

// A module's forward method, loaded bare.
struct Bare {
    explicit Bare(const QString& folder)
        : module(torch::jit::load(QString(folder + QStringLiteral("/model.pt")).toStdString()))
    {
    }
    at::Tensor run(const c10::Dict<std::string, at::Tensor>& inputs, const char* output)
    {
        const c10::InferenceMode inference;
        return module.get_method("forward")({ c10::IValue(inputs) }).toGenericDict().at(output).toTensor();
    }
    torch::jit::Module module;
};

std::vector<float> steady(qint64 count)
{
    std::vector<float> samples(static_cast<std::size_t>(count));
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.1f * std::sin(float(i) * 0.05f);
    return samples;
}

// The quickest decode of one window by a reader of `folder`, and of the same
// model calls made bare, in the decode's order: one preprocessor and encoder
// run, the decoder primed and then fed each token (a token wins at every
// frame t with t % 5 == 2 and is fed before the next frame's joint), the
// joint asked at every frame and five times in the tail (the blank wins both
// tail frames). Minimums: the machine is shared, and what others run only
// ever adds time.
struct WindowTimes {
    double decode = std::numeric_limits<double>::infinity();
    double bare = std::numeric_limits<double>::infinity();
    std::size_t tokens = 0;
};

WindowTimes timeWindow(const QString& folder, int rounds)
{
    WindowTimes times;
    Parakeet parakeet(
        folder, QStringLiteral("bench"), std::make_shared<const Parakeet::Graphs>(folder, ComputeUnits::cpuOnly));
    const std::vector<float> window = steady(Parakeet::window);
    Bare preprocessor(folder + QStringLiteral("/Preprocessor.mlmodelc"));
    Bare encoder(folder + QStringLiteral("/Encoder.mlmodelc"));
    Bare decoding(folder + QStringLiteral("/Decoder.mlmodelc"));
    Bare joining(folder + QStringLiteral("/JointDecisionv3.mlmodelc"));
    c10::Dict<std::string, at::Tensor> audio;
    audio.insert("audio_signal", at::zeros({ 1, Parakeet::capacity }));
    audio.insert("audio_length", at::full({ 1 }, qint32(Parakeet::window), at::kInt));
    c10::Dict<std::string, at::Tensor> step;
    step.insert("targets", at::full({ 1, 1 }, qint32(7), at::kInt));
    step.insert("target_length", at::ones({ 1 }, at::kInt));
    step.insert("h_in", at::zeros({ 2, 1, hidden }));
    step.insert("c_in", at::zeros({ 2, 1, hidden }));
    c10::Dict<std::string, at::Tensor> ask;
    ask.insert("encoder_step", at::ones({ 1, width, 1 }));
    ask.insert("decoder_step", at::zeros({ 1, hidden, 1 }));
    for (int r = 0; r < rounds; ++r) {
        parakeet.forget();
        auto start = Clock::now();
        parakeet.hear(window);
        times.decode = std::min(times.decode, seconds(Clock::now() - start));
        times.tokens = parakeet.said().size();

        start = Clock::now();
        const at::Tensor mel = preprocessor.run(audio, "mel");
        c10::Dict<std::string, at::Tensor> encoding;
        encoding.insert("mel", mel);
        encoding.insert("mel_length", at::full({ 1 }, qint32(Parakeet::window), at::kInt));
        benchmark::DoNotOptimize(encoder.run(encoding, "encoder"));
        benchmark::DoNotOptimize(decoding.run(step, "decoder"));
        for (qint64 t = 0; t < 186; ++t) {
            if (t % 5 == 3)
                benchmark::DoNotOptimize(decoding.run(step, "decoder"));
            benchmark::DoNotOptimize(joining.run(ask, "top_k_ids"));
        }
        for (int tail = 0; tail < 5; ++tail)
            benchmark::DoNotOptimize(joining.run(ask, "top_k_ids"));
        times.bare = std::min(times.bare, seconds(Clock::now() - start));
    }
    return times;
}

// The decode around the models is measured with hollow models of the real
// inputs and outputs, whose own work is small enough for the difference to
// stand out of the machine's noise; the real models give the time inside the
// modules it is compared with.
void ParakeetWindowDecode(benchmark::State& state)
{
    WindowTimes real;
    WindowTimes hollow;
    for (auto _ : state) {
        real = timeWindow(folders().decode, 5);
        hollow = timeWindow(folders().hollow, 20);
    }
    const double around = hollow.decode - hollow.bare;
    state.counters["window_s"] = windowSeconds;
    state.counters["decode_s"] = real.decode;
    state.counters["inside_modules_s"] = real.bare;
    state.counters["hollow_decode_s"] = hollow.decode;
    state.counters["hollow_inside_s"] = hollow.bare;
    state.counters["around_s"] = around;
    state.counters["around_per_window"] = around / windowSeconds;
    state.counters["around_per_window_target"] = 0.05;
    state.counters["around_per_inside"] = around / real.bare;
    state.counters["around_per_inside_target"] = 0.05;
    state.counters["tokens"] = double(real.tokens);
    state.counters["hollow_tokens"] = double(hollow.tokens);
    state.counters["decoder_calls"] = double(1 + real.tokens);
    state.counters["joint_calls"] = 186 + 5;
}

void JointCallLayerCost(benchmark::State& state)
{
    const QString folder = folders().decode + QStringLiteral("/JointDecisionv3.mlmodelc");
    const platform::Model layer = platform::Model::load(folder, ComputeUnits::cpuOnly);
    Bare bare(folder);
    const Features inputs {
        { QStringLiteral("encoder_step"), MLArray::floats({ 1, width, 1 }, std::vector<float>(width, 1.0f)) },
        { QStringLiteral("decoder_step"), MLArray::floats({ 1, hidden, 1 }, std::vector<float>(hidden, 0.0f)) },
    };
    c10::Dict<std::string, at::Tensor> tensors;
    tensors.insert("encoder_step", at::ones({ 1, width, 1 }));
    tensors.insert("decoder_step", at::zeros({ 1, hidden, 1 }));
    // Alternating batches, the quickest of each kind: the machine is shared.
    constexpr int calls = 20;
    double throughLayer = std::numeric_limits<double>::infinity();
    double direct = std::numeric_limits<double>::infinity();
    for (auto _ : state) {
        for (int batch = 0; batch < 10; ++batch) {
            auto start = Clock::now();
            for (int i = 0; i < calls; ++i)
                benchmark::DoNotOptimize(layer.predict(inputs));
            throughLayer = std::min(throughLayer, seconds(Clock::now() - start) / calls);
            start = Clock::now();
            for (int i = 0; i < calls; ++i)
                benchmark::DoNotOptimize(bare.run(tensors, "top_k_ids"));
            direct = std::min(direct, seconds(Clock::now() - start) / calls);
        }
    }
    state.counters["layer_call_us"] = throughLayer * 1e6;
    state.counters["bare_call_us"] = direct * 1e6;
    state.counters["layer_per_bare"] = throughLayer / direct;
    state.counters["layer_per_bare_target"] = 1.1;
}

// The BLAS libraries mapped into this process.
std::string blas()
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    std::string found;
    while (std::getline(maps, line)) {
        const auto slash = line.rfind('/');
        if (slash == std::string::npos || line.find("blas", slash) == std::string::npos)
            continue;
        const std::string path = line.substr(line.find('/'));
        if (found.find(path) == std::string::npos)
            found += (found.empty() ? "" : ", ") + path;
    }
    return found.empty() ? "none" : found;
}

// The encoder's own products (rows x inner by inner x columns), each through
// OpenBLAS (the dense product) and through oneDNN's sgemm (what the
// accelerated path calls),
// as GFLOP/s over the set weighted by how often a window makes each shape.
struct Product {
    qint64 rows, inner, columns, perWindow;
};
constexpr std::array<Product, 6> encoderProducts { {
    { frames, width, width, 1 + 3 * layers }, // subsampling, attention output, pw2 (+ qkv below)
    { frames, width, 3 * width, layers }, // qkv
    { frames, width, 2 * width, layers }, // pw1
    { frames, width, feedForward, 2 * layers }, // feed-forward in
    { frames, feedForward, width, 2 * layers }, // feed-forward out
    { 8 * frames, 128, frames, 2 * layers }, // scores and weighted values (8 heads)
} };

double productRate(bool oneDnn)
{
    double flops = 0;
    double spent = 0;
    for (const Product& product : encoderProducts) {
        const at::Tensor a = at::randn({ product.rows, product.inner });
        const at::Tensor w = at::randn({ product.inner, product.columns });
        at::Tensor c = at::empty({ product.rows, product.columns });
        const auto once = [&] {
            if (!oneDnn)
                return at::mm(a, w);
            dnnl_sgemm('N', 'N', product.rows, product.columns, product.inner, 1.0f, a.data_ptr<float>(), product.inner,
                w.data_ptr<float>(), product.columns, 0.0f, c.data_ptr<float>(), product.columns);
            return c;
        };
        benchmark::DoNotOptimize(once());
        constexpr int repeats = 8;
        const auto start = Clock::now();
        for (int i = 0; i < repeats; ++i)
            benchmark::DoNotOptimize(once());
        const double each = seconds(Clock::now() - start) / repeats;
        flops += 2.0 * double(product.rows * product.inner * product.columns) * double(product.perWindow);
        spent += each * double(product.perWindow);
    }
    return flops / spent / 1e9;
}

// Arg 0: the processor path (cpuOnly); 1: the accelerated path.
void ParakeetEncoder(benchmark::State& state)
{
    const QString folder = folders().full;
    const ComputeUnits units = state.range(0) != 0 ? ComputeUnits::accelerated : ComputeUnits::cpuOnly;
    const platform::Model preprocessor
        = platform::Model::load(folder + QStringLiteral("/Preprocessor.mlmodelc"), ComputeUnits::cpuOnly);
    const platform::Model encoder = platform::Model::load(folder + QStringLiteral("/Encoder.mlmodelc"), units);
    const Features mel = preprocessor.predict({
        { QStringLiteral("audio_signal"), MLArray::floats({ 1, Parakeet::capacity }, steady(Parakeet::capacity)) },
        { QStringLiteral("audio_length"), MLArray::ints({ 1 }, { qint32(Parakeet::window) }) },
    });
    benchmark::DoNotOptimize(encoder.predict(mel)); // the first run settles the graph
    std::vector<double> runs;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(encoder.predict(mel));
        runs.push_back(seconds(Clock::now() - start));
    }
    std::sort(runs.begin(), runs.end());
    const double encoding = runs[runs.size() / 2];

    const double gflops = encoderFlops() / 1e9;
    state.counters["encoder_s"] = encoding;
    state.counters["real_time_factor"] = encoding / windowSeconds;
    state.counters["real_time_factor_target"] = 0.12;
    state.counters["encoder_GFLOP"] = gflops;
    state.counters["encoder_GFLOP_per_s"] = gflops / encoding;
    state.counters["sgemm_openblas_GFLOP_per_s"] = productRate(false);
    state.counters["sgemm_onednn_GFLOP_per_s"] = productRate(true);
    state.counters["intra_op_threads"] = at::get_num_threads();
    state.SetLabel("BLAS: " + blas());
}

// warm() of a fresh reader, beside the same call again once warm (the
// models' own work on a window of silence, the reference).
void ParakeetWarm(benchmark::State& state)
{
    const QString folder = folders().full;
    std::vector<double> first;
    std::vector<double> again;
    for (auto _ : state) {
        Parakeet parakeet(
            folder, QStringLiteral("bench"), std::make_shared<const Parakeet::Graphs>(folder, ComputeUnits::cpuOnly));
        auto start = Clock::now();
        parakeet.warm();
        first.push_back(seconds(Clock::now() - start));
        start = Clock::now();
        parakeet.warm();
        again.push_back(seconds(Clock::now() - start));
    }
    std::sort(first.begin(), first.end());
    std::sort(again.begin(), again.end());
    state.counters["warm_s"] = first[first.size() / 2];
    state.counters["warm_again_s"] = again[again.size() / 2];
    state.counters["window_s"] = windowSeconds;
}

// The time a take's text costs: `wall` from the release to the text, and
// `processor` the process's processor time over the same span (every thread:
// the recogniser's and LibTorch's). More wall time for the same processor
// time is waiting (a thread woken late, the processor shared); more processor
// time is work (caches refilled, a graph prepared again).
struct Cost {
    double wall = 0;
    double processor = 0;
};

double processorSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// Awaits `task` the way the program's main thread does: asleep in its event
// loop until the result is posted back (a loop that polls would keep a third
// thread busy beside the encoder's two on two processors).
template <class T> T awaited(QCoro::Task<T> task)
{
    std::optional<T> result;
    QEventLoop loop;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        result.emplace(co_await std::move(task));
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done)
        loop.exec();
    return std::move(*result);
}

void awaited(QCoro::Task<> task)
{
    QEventLoop loop;
    bool done = false;
    auto wrapper = [&]() -> QCoro::Task<> {
        co_await std::move(task);
        done = true;
        loop.quit();
    };
    auto running = wrapper();
    if (!done)
        loop.exec();
}

// Seconds the hypervisor ran something else on the processors this process
// may use ("steal" in /proc/stat), summed over them.
double stolenSeconds()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0)
        return 0;
    std::ifstream stat("/proc/stat");
    std::string line;
    double ticks = 0;
    while (std::getline(stat, line)) {
        int processor = -1;
        if (std::sscanf(line.c_str(), "cpu%d ", &processor) != 1 || processor < 0 || !CPU_ISSET(processor, &allowed))
            continue;
        std::istringstream fields(line.substr(line.find(' ')));
        std::array<double, 8> values {};
        for (double& value : values)
            fields >> value;
        ticks += values[7];
    }
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// One take as the capture drives the recogniser: open() at the press, then
// the microphone's 24 kHz buffers of 20 ms at its own pace, none of them
// awaited, and read() at the release.
Cost releaseToText(AudioRecognition& audio, std::chrono::milliseconds held)
{
    constexpr std::chrono::milliseconds every { 20 };
    constexpr qsizetype samples = 24000 / 50;
    QByteArray buffer(samples * qsizetype(sizeof(qint16)), Qt::Uninitialized);
    for (qsizetype i = 0; i < samples; ++i) {
        const auto sample = qint16(3000.0 * std::sin(double(i) * 0.05));
        std::memcpy(buffer.data() + i * qsizetype(sizeof(qint16)), &sample, sizeof(sample));
    }
    std::vector<QCoro::Task<>> calls;
    const auto press = Clock::now();
    calls.push_back(audio.open());
    for (int n = 1; n * every <= held; ++n) {
        std::this_thread::sleep_until(press + n * every);
        calls.push_back(audio.hear(buffer));
    }
    const auto release = Clock::now();
    const double processor = processorSeconds();
    for (QCoro::Task<>& call : calls)
        awaited(std::move(call));
    benchmark::DoNotOptimize(awaited(audio.read()));
    return { seconds(Clock::now() - release), processorSeconds() - processor };
}

// The same take read by a bare reader, which is never warmed.
Cost bareReleaseToText(Parakeet& reader, std::chrono::milliseconds held)
{
    const std::vector<float> sound = steady(qint64(held.count()) * 16);
    const auto press = Clock::now();
    reader.forget();
    std::this_thread::sleep_until(press + held);
    const auto release = Clock::now();
    const double processor = processorSeconds();
    reader.hear(sound);
    benchmark::DoNotOptimize(reader.read());
    return { seconds(Clock::now() - release), processorSeconds() - processor };
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// One bare call of the encoder on a whole window: the library's own work.
Cost encoderCall(const platform::Model& encoder, const Features& mel)
{
    const auto start = Clock::now();
    const double processor = processorSeconds();
    benchmark::DoNotOptimize(encoder.predict(mel));
    return { seconds(Clock::now() - start), processorSeconds() - processor };
}

// Medians over the rounds of a first take after quiet and the warm take right
// after it: their wall and processor seconds, and the median of the rounds'
// own differences (each first beside its own warm take, so that the machine's
// slower and faster spells fall on both).
struct Pairs {
    std::vector<Cost> first;
    std::vector<Cost> warm;

    void count(benchmark::State& state, const std::string& prefix) const
    {
        std::vector<double> wallFirst, wallWarm, cpuFirst, cpuWarm, wallDelta, cpuDelta;
        for (std::size_t i = 0; i < first.size(); ++i) {
            wallFirst.push_back(first[i].wall);
            wallWarm.push_back(warm[i].wall);
            cpuFirst.push_back(first[i].processor);
            cpuWarm.push_back(warm[i].processor);
            wallDelta.push_back(first[i].wall - warm[i].wall);
            cpuDelta.push_back(first[i].processor - warm[i].processor);
        }
        state.counters[prefix + "first_s"] = median(wallFirst);
        state.counters[prefix + "warm_s"] = median(wallWarm);
        state.counters[prefix + "first_minus_warm_ms"] = median(wallDelta) * 1000;
        state.counters[prefix + "first_cpu_s"] = median(cpuFirst);
        state.counters[prefix + "warm_cpu_s"] = median(cpuWarm);
        state.counters[prefix + "first_minus_warm_cpu_ms"] = median(cpuDelta) * 1000;
        const auto [fewest, most] = std::minmax_element(wallWarm.begin(), wallWarm.end());
        state.counters[prefix + "warm_spread_ms"] = (*most - *fewest) * 1000;
    }
};

// Arg: how long the take is held, in milliseconds. Each round is quiet for
// 10 s, then takes the first take and at once a second, warm one; then the
// same for a bare reader without warm-ups (whether the models themselves
// come back slower after quiet), and for two bare calls of the encoder, the
// part of the take that costs most (whether the library alone does). The
// recogniser and the bare reader do the same work on the same shapes; the
// machine's own spread shows in the bare encoder's, and in the processor
// time each call costs.
void FirstTakeAfterQuiet(benchmark::State& state)
{
    const QTemporaryDir home;
    platform::Defaults defaults(home.filePath(QStringLiteral("defaults.json")));
    const testing::TestRouting routed(defaults);
    AudioRecognition audio(defaults, routed.routing);
    awaited(audio.use(folders().full, ComputeUnits::cpuOnly, Engine::parakeet, QStringLiteral("bench")));
    Parakeet bare(folders().full, QStringLiteral("bench"),
        std::make_shared<const Parakeet::Graphs>(folders().full, ComputeUnits::cpuOnly));
    bare.warm();
    const platform::Model encoder
        = platform::Model::load(folders().full + QStringLiteral("/Encoder.mlmodelc"), ComputeUnits::cpuOnly);
    const platform::Model preprocessor
        = platform::Model::load(folders().full + QStringLiteral("/Preprocessor.mlmodelc"), ComputeUnits::cpuOnly);
    const Features mel = preprocessor.predict({
        { QStringLiteral("audio_signal"), MLArray::floats({ 1, Parakeet::capacity }, steady(Parakeet::capacity)) },
        { QStringLiteral("audio_length"), MLArray::ints({ 1 }, { qint32(Parakeet::window) }) },
    });
    benchmark::DoNotOptimize(encoder.predict(mel));
    const std::chrono::milliseconds held { state.range(0) };
    Pairs holder;
    Pairs reader;
    Pairs library;
    const double stolen = stolenSeconds();
    for (auto _ : state) {
        std::this_thread::sleep_for(std::chrono::seconds(10));
        holder.first.push_back(releaseToText(audio, held));
        holder.warm.push_back(releaseToText(audio, held));
        std::this_thread::sleep_for(std::chrono::seconds(10));
        reader.first.push_back(bareReleaseToText(bare, held));
        reader.warm.push_back(bareReleaseToText(bare, held));
        std::this_thread::sleep_for(std::chrono::seconds(10));
        library.first.push_back(encoderCall(encoder, mel));
        library.warm.push_back(encoderCall(encoder, mel));
    }
    holder.count(state, "");
    reader.count(state, "bare_");
    library.count(state, "encoder_");
    state.counters["stolen_ms"] = (stolenSeconds() - stolen) * 1000;
    state.counters["first_minus_warm_target_ms"] = 100;
    state.counters["held_s"] = double(held.count()) / 1000;
}

BENCHMARK(ParakeetWindowDecode)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(JointCallLayerCost)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(ParakeetEncoder)->ArgName("accelerated")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ParakeetWarm)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FirstTakeAfterQuiet)->ArgName("held_ms")->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(7);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
