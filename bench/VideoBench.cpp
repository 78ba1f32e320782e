// What lip reading costs on two processors: `encode` of a full window of 250
// crops, and `decode` of its 125 encoder steps.
//
// The encoder is synthetic, with the real inputs and outputs: a 3-D
// convolution stem, a small residual trunk per frame, paired frames, four
// transformer layers of width 256, the 640-wide projection and a 1025-way
// head. Its parameters and GFLOPs are printed so that the figure can be
// rescaled to the real encoder. Target: 1 s, since a streaming take checks
// every 25 frames. It is measured as opened (on the processor) and after
// `speedUp()` (frozen and optimised), which is what takes read with. The
// references in the same run: the machine's rate at a matrix product of the
// transformer's size, the stem alone through LibTorch, and the BLAS loaded.
//
// The decoder runs on random weights, its joint biased so that about one step
// in three emits a token. Its reference: the same matrix-vector products made
// by LibTorch (one LSTM step is two 2560 × 640 products).

#include "lipreading/Transducer.hpp"
#include "lipreading/VideoRecognition.hpp"
#include "tests/support/TestModels.hpp"

#include <ATen/Parallel.h>
#include <torch/script.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <random>
#include <sched.h>

namespace {

using namespace veltrin;
using Clock = std::chrono::steady_clock;

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

std::vector<float> randoms(std::size_t count, float scale, std::mt19937& random)
{
    std::uniform_real_distribution<float> value(-scale, scale);
    std::vector<float> values(count);
    for (float& v : values)
        v = value(random);
    return values;
}

testing::TestParameter parameter(const char* name, std::vector<qint64> shape, std::mt19937& random)
{
    qint64 count = 1;
    for (const qint64 d : shape)
        count *= d;
    return { QString::fromLatin1(name), shape, randoms(std::size_t(count), 0.05f, random) };
}

testing::TestModel transformerLayer(std::mt19937& random)
{
    return { .source = QStringLiteral(R"(
def forward(self, x: Tensor) -> Tensor:
    s = x.size(0)
    h = torch.layer_norm(x, [256], self.n1w, self.n1b, 1e-5)
    qkv = torch.matmul(h, self.wqkv) + self.bqkv
    q = qkv[:, 0:256].reshape(s, 4, 64).transpose(0, 1)
    k = qkv[:, 256:512].reshape(s, 4, 64).transpose(0, 1)
    v = qkv[:, 512:768].reshape(s, 4, 64).transpose(0, 1)
    a = torch.softmax(torch.matmul(q, k.transpose(1, 2)) * 0.125, -1)
    o = torch.matmul(a, v).transpose(0, 1).reshape(s, 256)
    x = x + torch.matmul(o, self.wo) + self.bo
    h = torch.layer_norm(x, [256], self.n2w, self.n2b, 1e-5)
    f = torch.relu(torch.matmul(h, self.w1) + self.b1)
    return x + torch.matmul(f, self.w2) + self.b2
)"),
        .parameters = { parameter("n1w", { 256 }, random), parameter("n1b", { 256 }, random),
            parameter("wqkv", { 256, 768 }, random), parameter("bqkv", { 768 }, random),
            parameter("wo", { 256, 256 }, random), parameter("bo", { 256 }, random), parameter("n2w", { 256 }, random),
            parameter("n2b", { 256 }, random), parameter("w1", { 256, 1024 }, random),
            parameter("b1", { 1024 }, random), parameter("w2", { 1024, 256 }, random),
            parameter("b2", { 256 }, random) },
        .submodules = {},
        .description = {} };
}

testing::TestModel syntheticEncoder(std::mt19937& random)
{
    QString source = QStringLiteral(R"(
def block(self, x: Tensor, w1: Tensor, b1: Tensor, w2: Tensor, b2: Tensor) -> Tensor:
    y = torch.relu(torch.conv2d(x, w1, b1, [1, 1], [1, 1]))
    return torch.relu(x + torch.conv2d(y, w2, b2, [1, 1], [1, 1]))

def run(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    w = x["windows"].float()
    n = w.size(1)
    v = torch.relu(torch.conv3d(w.permute(0, 2, 1, 3, 4), self.stem, self.stemb, [1, 2, 2], [1, 2, 2]))
    v = torch.max_pool3d(v, [1, 3, 3], [1, 2, 2], [0, 1, 1])
    f = v[0].transpose(0, 1).contiguous()
    f = self.block(f, self.a1, self.a1b, self.a2, self.a2b)
    f = torch.relu(torch.conv2d(f, self.d1, self.d1b, [2, 2], [1, 1]))
    f = self.block(f, self.c1, self.c1b, self.c2, self.c2b)
    f = torch.relu(torch.conv2d(f, self.d2, self.d2b, [2, 2], [1, 1]))
    p = f.mean([2, 3]).reshape(n // 2, 128)
    h = torch.matmul(p, self.pair) + self.pairb
    h = self.t0.forward(h)
    h = self.t1.forward(h)
    h = self.t2.forward(h)
    h = self.t3.forward(h)
    projected = torch.matmul(h, self.proj) + self.projb
    ctc = torch.argmax(torch.matmul(projected, self.head) + self.headb, -1)
    return {"projected": projected.unsqueeze(0), "ctc": ctc.int().unsqueeze(0)}
)");
    QByteArray functions;
    for (const int length : VideoRecognition::lengths) {
        source
            += QStringLiteral("\ndef f%1(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:\n    return self.run(x)\n")
                   .arg(length);
        functions += (functions.isEmpty() ? "" : ", ")
            + QStringLiteral(R"({"name": "f%1",
            "inputs": [{"name": "windows", "type": "float16", "shape": [1, %1, 1, 96, 96]},
                       {"name": "length", "type": "int32", "shape": [1]}],
            "outputs": [{"name": "projected", "type": "float16", "shape": [1, %2, 640]},
                        {"name": "ctc", "type": "int32", "shape": [1, %2]}]})")
                  .arg(length)
                  .arg(length / 2)
                  .toUtf8();
    }
    testing::TestModel model { .source = source,
        .parameters = { parameter("stem", { 16, 1, 3, 5, 5 }, random), parameter("stemb", { 16 }, random),
            parameter("a1", { 16, 16, 3, 3 }, random), parameter("a1b", { 16 }, random),
            parameter("a2", { 16, 16, 3, 3 }, random), parameter("a2b", { 16 }, random),
            parameter("d1", { 32, 16, 3, 3 }, random), parameter("d1b", { 32 }, random),
            parameter("c1", { 32, 32, 3, 3 }, random), parameter("c1b", { 32 }, random),
            parameter("c2", { 32, 32, 3, 3 }, random), parameter("c2b", { 32 }, random),
            parameter("d2", { 64, 32, 3, 3 }, random), parameter("d2b", { 64 }, random),
            parameter("pair", { 128, 256 }, random), parameter("pairb", { 256 }, random),
            parameter("proj", { 256, 640 }, random), parameter("projb", { 640 }, random),
            parameter("head", { 640, 1025 }, random), parameter("headb", { 1025 }, random) },
        .submodules = {},
        .description = "{\"functions\": [" + functions + "]}" };
    for (const char* name : { "t0", "t1", "t2", "t3" })
        model.submodules.emplace_back(QString::fromLatin1(name), transformerLayer(random));
    return model;
}

qint64 parameterCount(const testing::TestModel& model)
{
    qint64 count = 0;
    for (const testing::TestParameter& p : model.parameters)
        count += qint64(p.values.size());
    for (const auto& [name, submodule] : model.submodules)
        count += parameterCount(submodule);
    return count;
}

// Multiply-adds of the synthetic encoder over 250 frames, twice: its FLOPs.
double encoderFlops()
{
    const double frames = 250, steps = 125;
    double macs = frames * 48 * 48 * 16 * (3 * 5 * 5); // stem
    macs += 2 * frames * 24 * 24 * 16 * 16 * 9; // first block
    macs += frames * 12 * 12 * 32 * 16 * 9; // down to 32
    macs += 2 * frames * 12 * 12 * 32 * 32 * 9; // second block
    macs += frames * 6 * 6 * 64 * 32 * 9; // down to 64
    macs += steps * 128 * 256; // pairing
    const double layer = steps * 256 * (768 + 256 + 2 * 1024) + 2 * steps * steps * 256;
    macs += 4 * layer;
    macs += steps * 256 * 640 + steps * 640 * 1025; // projection and head
    return 2 * macs;
}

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

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

struct Built {
    QTemporaryDir directory;
    qint64 parameters = 0;
    std::unique_ptr<VideoRecognition> video;
    std::vector<float> weights;
};
Built* built = nullptr;

VideoRecognition::Clip randomClip(int frames, std::mt19937& random)
{
    VideoRecognition::Clip clip;
    std::uniform_int_distribution<int> grey(0, 255);
    for (int i = 0; i < frames; ++i) {
        QByteArray crop(MouthCrop::cropBytes, Qt::Uninitialized);
        for (char& p : crop)
            p = char(grey(random));
        clip.append(crop);
    }
    return clip;
}

// Argument 0: the encoder as opened, on the processor; 1: after `speedUp()`,
// which a take reads with once the background speed-up has swapped it in.
void EncodeFullWindow(benchmark::State& state)
{
    const bool accelerated = state.range(0) == 1;
    double speedUp = 0;
    if (accelerated) {
        const auto start = Clock::now();
        built->video->speedUp();
        speedUp = seconds(Clock::now() - start);
    }
    std::mt19937 random(3);
    const VideoRecognition::Clip clip = randomClip(VideoRecognition::longest, random);
    (void)built->video->encode(clip, 0, VideoRecognition::longest);
    double encoding = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(built->video->encode(clip, 0, VideoRecognition::longest));
        encoding += seconds(Clock::now() - start);
    }
    encoding /= double(state.iterations());

    const at::Tensor a = at::randn({ 125, 256 });
    const at::Tensor b = at::randn({ 256, 1024 });
    constexpr int products = 200;
    auto start = Clock::now();
    for (int i = 0; i < products; ++i)
        benchmark::DoNotOptimize(at::mm(a, b));
    const double productRate = 2.0 * 125 * 256 * 1024 / (seconds(Clock::now() - start) / products) / 1e9;

    // The stem alone (a quarter of the FLOPs): one-channel 3-D convolution,
    // ReLU and pooling over the whole window, as LibTorch runs them.
    const c10::InferenceMode inference;
    const at::Tensor frames = at::randn({ 1, 1, VideoRecognition::longest, 96, 96 });
    const at::Tensor stem = at::randn({ 16, 1, 3, 5, 5 });
    const at::Tensor stemBias = at::randn({ 16 });
    constexpr int stems = 3;
    start = Clock::now();
    for (int i = 0; i < stems; ++i)
        benchmark::DoNotOptimize(at::max_pool3d(at::relu(at::conv3d(frames, stem, stemBias, { 1, 2, 2 }, { 1, 2, 2 })),
            { 1, 3, 3 }, { 1, 2, 2 }, { 0, 1, 1 }));
    const double stemSeconds = seconds(Clock::now() - start) / stems;

    const double gflops = encoderFlops() / 1e9;
    state.counters["encode_s"] = encoding;
    state.counters["encode_target_s"] = 1.0;
    state.counters["encoder_GFLOP"] = gflops;
    state.counters["encoder_GFLOP_per_s"] = gflops / encoding;
    state.counters["encoder_M_parameters"] = double(built->parameters) / 1e6;
    state.counters["stem_alone_s"] = stemSeconds;
    if (accelerated)
        state.counters["speed_up_s"] = speedUp;
    state.counters["matmul_GFLOP_per_s"] = productRate;
    state.counters["intra_op_threads"] = at::get_num_threads();
    state.SetLabel(std::string(accelerated ? "accelerated" : "processor") + "; BLAS: " + blas());
}
BENCHMARK(EncodeFullWindow)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(5);

void DecodeFullWindow(benchmark::State& state)
{
    std::mt19937 random(5);
    const std::vector<float> features = randoms(125 * 640, 1.0f, random);
    const std::size_t emitted = built->video->decode(features).size();
    double decoding = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(built->video->decode(features));
        decoding += seconds(Clock::now() - start);
    }
    decoding /= double(state.iterations());

    // The same products by LibTorch: per step the joint, per token the LSTM
    // (two 2560 × 640) and the projection (640 × 640).
    const at::Tensor gates = at::randn({ 2560, 640 });
    const at::Tensor square = at::randn({ 640, 640 });
    const at::Tensor joint = at::randn({ 1030, 640 });
    const at::Tensor x = at::randn({ 640 });
    constexpr int rounds = 20;
    const auto start = Clock::now();
    for (int r = 0; r < rounds; ++r) {
        for (int s = 0; s < 125; ++s)
            benchmark::DoNotOptimize(at::mv(joint, x));
        for (std::size_t t = 0; t < emitted; ++t) {
            benchmark::DoNotOptimize(at::mv(gates, x));
            benchmark::DoNotOptimize(at::mv(gates, x));
            benchmark::DoNotOptimize(at::mv(square, x));
        }
    }
    const double reference = seconds(Clock::now() - start) / rounds;
    const double macs = 125.0 * 1030 * 640 + double(emitted) * (2.0 * 2560 * 640 + 640 * 640);
    state.counters["decode_ms"] = decoding * 1e3;
    state.counters["tokens"] = double(emitted);
    state.counters["decode_GFLOP_per_s"] = 2 * macs / decoding / 1e9;
    state.counters["libtorch_mv_ms"] = reference * 1e3;
    state.SetLabel("BLAS: " + blas());
}
BENCHMARK(DecodeFullWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char** argv)
{
    // Two processors, as the figures are quoted for.
    cpu_set_t two;
    CPU_ZERO(&two);
    cpu_set_t allowed;
    sched_getaffinity(0, sizeof(allowed), &allowed);
    int kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &two);
            ++kept;
        }
    if (sched_setaffinity(0, sizeof(two), &two) != 0)
        std::fprintf(stderr, "could not keep to two processors\n");

    // The recogniser's queue is a thread with an event loop, which needs the application object.
    QCoreApplication app(argc, argv);
    Built made;
    std::mt19937 random(17);
    const QString folder = made.directory.filePath(QStringLiteral("video"));
    QDir().mkpath(folder);
    const testing::TestModel encoder = syntheticEncoder(random);
    made.parameters = parameterCount(encoder);
    testing::writeCompiled(folder + QStringLiteral("/FastEncoder.mlmodelc"), encoder);

    std::vector<float> weights = randoms(std::size_t(Transducer::floats), 0.05f, random);
    // The blank's bias: about one step in three emits a token.
    weights[std::size_t(Transducer::floats - Transducer::outputs + Transducer::blank)] = 0.9f;
    QByteArray bytes(qsizetype(weights.size() * 4), Qt::Uninitialized);
    std::memcpy(bytes.data(), weights.data(), std::size_t(bytes.size()));
    writeFile(folder + QStringLiteral("/tdt.bin"), bytes);
    QByteArray pieces;
    for (int id = 0; id < 1024; ++id)
        pieces += "p" + QByteArray::number(id) + "\n";
    writeFile(folder + QStringLiteral("/tokens.txt"), pieces);
    made.video = std::make_unique<VideoRecognition>(folder);
    built = &made;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
