// What the lip path costs per sampled camera frame: one 1280 × 720 frame
// through the whole-frame detector, the search square, the detector in the
// square, the face mesh, the anchors and their fit, the clip's grey copy and
// cut, the face and the mouth motion, on one processor (so LibTorch runs one
// thread). Target: 10 ms a frame.
//
// The models are synthetic, with the real inputs and outputs and about the
// real sizes: a few 3 × 3 convolutions, 0.13 M parameters for the detector
// and 0.57 M for the mesh, their answers biased so that a face is found and
// measured in every frame. The references in the same run: the three model
// calls alone (the bare predictions on inputs of the same shapes), and the
// program's own steps alone, without the model calls.
//
// The live face tracker's own geometry per frame (smoothing the 468 points,
// the head's pose, the measures, the rest and the filters) is measured
// beside the mesh model's call alone, which the tracker makes on every frame.
//
// LibTorch allocates megabytes of working buffers in every call; the model
// layer keeps the freed ones for the next frame, so a frame in its steady
// state faults in no memory (`page_faults_per_frame`, where glibc alone gave
// them back and faulted in about 1 MB a frame). Run with
// MALLOC_MMAP_THRESHOLD_=67108864 MALLOC_TRIM_THRESHOLD_=268435456 to compare
// with glibc keeping everything.

#include "lipreading/Blaze.hpp"
#include "lipreading/Cutting.hpp"
#include "lipreading/Face.hpp"
#include "lipreading/FaceTrackerGeometry.hpp"
#include "lipreading/Mesh.hpp"
#include "lipreading/MouthCrop.hpp"
#include "lipreading/MouthMotion.hpp"
#include "platform/core/Bundle.hpp"
#include "tests/support/TestModels.hpp"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <random>
#include <sched.h>
#include <sys/resource.h>

namespace {

using namespace veltrin;

constexpr int takeFrames = 250; // a 10-second take, after which the clip starts afresh

std::vector<float> randomWeights(std::size_t count, std::mt19937& random)
{
    std::uniform_real_distribution<float> weight(-0.05F, 0.05F);
    std::vector<float> values(count);
    for (float& value : values)
        value = weight(random);
    return values;
}

testing::TestParameter convolution(const char* name, qint64 out, qint64 in, qint64 side, std::mt19937& random)
{
    return { QString::fromLatin1(name), { out, in, side, side },
        randomWeights(std::size_t(out * in * side * side), random) };
}

// The detector's answer once biased: a face of `side` (unit width) about the
// input's middle, level eyes, on the anchor nearest the middle.
std::vector<float> detectorAnswer(float side)
{
    constexpr std::size_t face = 272; // the stride-8 cell (8, 8): centre 17 / 32
    const float anchor = 17.0F / 32;
    std::vector<float> answer(896 * 17, 0);
    for (std::size_t n = 0; n < 896; ++n)
        answer[17 * n + 16] = -10;
    float* r = answer.data() + 17 * face;
    r[0] = (0.5F - anchor) * 128;
    r[1] = (0.5F - anchor) * 128;
    r[2] = side * 128;
    r[3] = side * 128;
    const std::array<std::array<float, 2>, 6> marks { { { -0.2F, -0.1F }, { 0.2F, -0.1F }, { 0, 0 }, { 0, 0.2F },
        { -0.4F, 0 }, { 0.4F, 0 } } };
    for (std::size_t k = 0; k < 6; ++k) {
        r[4 + 2 * k] = (0.5F + marks[k][0] * side - anchor) * 128;
        r[5 + 2 * k] = (0.5F + marks[k][1] * side - anchor) * 128;
    }
    r[16] = 5;
    return answer;
}

testing::TestModel detector(std::mt19937& random)
{
    // A whole 720p frame arrives with black rows on top; a search square does not.
    return { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    image = x["frame"].permute(0, 3, 1, 2).float() / 255.0
    a = torch.relu(torch.conv2d(image, self.c1, None, [2, 2], [1, 1]))
    b = torch.relu(torch.conv2d(a, self.c2, None, [2, 2], [1, 1]))
    c = torch.relu(torch.conv2d(b, self.c3, None, [2, 2], [1, 1]))
    d = torch.relu(torch.conv2d(c, self.c4, None, [2, 2], [1, 1]))
    fine = torch.conv2d(c, self.h16).permute(0, 2, 3, 1).reshape([1, 512, 17])
    coarse = torch.conv2d(d, self.h8).permute(0, 2, 3, 1).reshape([1, 384, 17])
    black = image[0, 0:3, 0, :].sum() == 0.0
    out = torch.cat([fine, coarse], 1) * 0.001 + torch.where(black, self.whole, self.square)
    return {"regressors": out[:, :, 0:16], "classificators": out[:, :, 16:17]}
)"),
        .parameters = { convolution("c1", 32, 4, 3, random), convolution("c2", 64, 32, 3, random),
            convolution("c3", 64, 64, 3, random), convolution("c4", 64, 64, 3, random),
            convolution("h16", 34, 64, 1, random), convolution("h8", 102, 64, 1, random),
            { QStringLiteral("whole"), { 1, 896, 17 }, detectorAnswer(300.0F / 1280) },
            { QStringLiteral("square"), { 1, 896, 17 }, detectorAnswer(0.5F) } },
        .submodules = {},
        .description = R"({"functions": [{"inputs": [{"name": "frame", "type": "uint8", "shape": [1, 128, 128, 4]}],
            "outputs": [{"name": "regressors", "type": "float32", "shape": [1, 896, 16]},
                        {"name": "classificators", "type": "float32", "shape": [1, 896, 1]}]}]})" };
}

// The mesh's answer once biased: a grid over the face with eyes, nose and lips in place (input pixels).
std::vector<float> meshAnswer()
{
    std::vector<float> points(1404);
    const auto place = [&](std::size_t k, float x, float y) {
        points[3 * k] = x;
        points[3 * k + 1] = y;
    };
    for (std::size_t k = 0; k < 468; ++k)
        place(k, 40 + 112.0F * float(k % 22) / 21, 40 + 112.0F * float(k / 22) / 21);
    for (const std::size_t k : { 33, 160, 158, 133, 153, 144 })
        place(k, 67, 76);
    for (const std::size_t k : { 362, 385, 387, 263, 373, 380 })
        place(k, 125, 76);
    place(1, 96, 98);
    const std::array<std::size_t, 20> lips { 61, 39, 37, 0, 267, 269, 291, 405, 314, 17, 84, 181, 78, 82, 13, 312, 308,
        317, 14, 87 };
    for (std::size_t i = 0; i < lips.size(); ++i) {
        const double turn = 2 * 3.14159265358979 * double(i % 12) / 12;
        const float reach = i < 12 ? 1.0F : 0.6F;
        place(lips[i], 96 - 20 * reach * float(std::cos(turn)), 117 - 8 * reach * float(std::sin(turn)));
    }
    return points;
}

testing::TestModel mesh(std::mt19937& random)
{
    return { .source = QStringLiteral(R"(
def forward(self, x: Dict[str, Tensor]) -> Dict[str, Tensor]:
    image = x["image"].float().permute(0, 3, 1, 2)
    a = torch.relu(torch.conv2d(image, self.c1, None, [2, 2], [1, 1]))
    b = torch.relu(torch.conv2d(a, self.c2, None, [2, 2], [1, 1]))
    c = torch.relu(torch.conv2d(b, self.c3, None, [2, 2], [1, 1]))
    d = torch.relu(torch.conv2d(c, self.c4, None, [2, 2], [1, 1]))
    e = torch.relu(torch.conv2d(d, self.c5, None, [2, 2], [1, 1]))
    pooled = e.mean([2, 3])
    points = torch.matmul(pooled, self.l) * 0.001 + self.bias
    presence = torch.sigmoid(torch.matmul(pooled, self.p)) * 0.0 + 1.0
    return {"landmarks": points, "presence": presence.reshape([1])}
)"),
        .parameters = { convolution("c1", 32, 3, 3, random), convolution("c2", 64, 32, 3, random),
            convolution("c3", 128, 64, 3, random), convolution("c4", 128, 128, 3, random),
            convolution("c5", 128, 128, 3, random),
            { QStringLiteral("l"), { 128, 1404 }, randomWeights(128 * 1404, random) },
            { QStringLiteral("bias"), { 1, 1404 }, meshAnswer() },
            { QStringLiteral("p"), { 128, 1 }, randomWeights(128, random) } },
        .submodules = {},
        .description = R"({"functions": [{"inputs": [{"name": "image", "type": "float16", "shape": [1, 192, 192, 3]}],
            "outputs": [{"name": "landmarks", "type": "float32", "shape": [1, 1404]},
                        {"name": "presence", "type": "float32", "shape": [1]}]}]})" };
}

struct Models {
    QTemporaryDir directory;
    std::optional<Blaze> blaze;
    std::optional<Mesh> mesh;
    std::optional<platform::Model> bareDetector;
    std::optional<platform::Model> bareMesh;
};

Models* models = nullptr;

const platform::BgraFrame& cameraFrame()
{
    static const platform::BgraFrame frame = [] {
        QImage image(1280, 720, QImage::Format_RGB32);
        std::mt19937 random(7);
        for (int y = 0; y < 720; ++y) {
            auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = 0; x < 1280; ++x)
                line[x] = random() | 0xff000000U;
        }
        return platform::BgraFrame::fromImage(image);
    }();
    return frame;
}

// One take's per-frame state, as the capture keeps it.
struct Take {
    Cutting cutting;
    MouthMotion motion;
    int frames = 0;
};

void LipPathOfOneFrame(benchmark::State& state)
{
    const platform::BgraFrame& frame = cameraFrame();
    auto take = std::make_unique<Take>();
    int measured = 0;
    // The first frames settle the kept blocks.
    for (int settle = 0; settle < 3; ++settle) {
        const auto face = models->blaze->find(frame);
        const auto square = face ? MouthCrop::square(face->box, QSize(frame.width(), frame.height())) : std::nullopt;
        if (square)
            benchmark::DoNotOptimize(MouthCrop::measure(frame, face->box, *square, *models->blaze, *models->mesh));
    }
    rusage before {};
    ::getrusage(RUSAGE_THREAD, &before);
    for (auto _ : state) {
        const auto face = models->blaze->find(frame);
        const auto square = face ? MouthCrop::square(face->box, QSize(frame.width(), frame.height())) : std::nullopt;
        const auto points
            = square ? MouthCrop::measure(frame, face->box, *square, *models->blaze, *models->mesh) : std::nullopt;
        const auto anchors = points ? MouthCrop::anchors(*points) : std::nullopt;
        const auto fit = anchors ? MouthCrop::fit(*anchors) : std::nullopt;
        benchmark::DoNotOptimize(fit);
        take->cutting.add(frame, face ? std::optional(face->box) : std::nullopt, square, fit ? anchors : std::nullopt);
        const auto lips = points ? Face::make(*points, face->box.width()) : std::nullopt;
        benchmark::DoNotOptimize(take->motion.read(lips, 0.04 * take->frames));
        measured += fit && lips ? 1 : 0;
        if (++take->frames == takeFrames) {
            state.PauseTiming();
            take = std::make_unique<Take>();
            state.ResumeTiming();
        }
    }
    rusage after {};
    ::getrusage(RUSAGE_THREAD, &after);
    if (measured != int(state.iterations()))
        state.SkipWithError("a frame was not measured: the synthetic models no longer find the face");
    state.counters["crops"] = double(take->cutting.cropped().size());
    state.counters["page_faults_per_frame"] = double(after.ru_minflt - before.ru_minflt)
        / double(std::max<benchmark::IterationCount>(1, state.iterations()));
}
BENCHMARK(LipPathOfOneFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The three model calls of a frame alone, on inputs of the same shapes.
void ReferenceModelCallsAlone(benchmark::State& state)
{
    const platform::Features frame { { QStringLiteral("frame"),
        platform::MLArray::bytes({ 1, 128, 128, 4 }, std::vector<std::uint8_t>(65536, 90)) } };
    const platform::Features image { { QStringLiteral("image"),
        platform::MLArray::halves({ 1, 192, 192, 3 }, std::vector<float>(192 * 192 * 3, 0.5F)) } };
    for (auto _ : state) {
        benchmark::DoNotOptimize(models->bareDetector->predict(frame));
        benchmark::DoNotOptimize(models->bareDetector->predict(frame));
        benchmark::DoNotOptimize(models->bareMesh->predict(image));
    }
}
BENCHMARK(ReferenceModelCallsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The program's own steps of a frame without the model calls: both detector
// samplings and decodings, the mesh's patch, the geometry, the clip, the face
// and the motion.
void ReferenceProgramStepsAlone(benchmark::State& state)
{
    const platform::BgraFrame& frame = cameraFrame();
    const std::vector<Blaze::Anchor> anchorTable = Blaze::anchors();
    const auto whole = models->blaze->find(frame);
    const auto square = whole ? MouthCrop::square(whole->box, QSize(frame.width(), frame.height())) : std::nullopt;
    const auto inSquare = square ? models->blaze->find(frame, *square) : std::nullopt;
    const auto points
        = inSquare ? MouthCrop::measure(frame, whole->box, *square, *models->blaze, *models->mesh) : std::nullopt;
    if (!points) {
        state.SkipWithError("the synthetic models no longer find the face");
        return;
    }
    const platform::Features detectorInput { { QStringLiteral("frame"),
        platform::MLArray::bytes({ 1, 128, 128, 4 }, std::vector<std::uint8_t>(65536, 90)) } };
    const platform::Features answer = models->bareDetector->predict(detectorInput);
    const std::vector<float>& regressors = answer.at(QStringLiteral("regressors")).floats();
    const std::vector<float>& logits = answer.at(QStringLiteral("classificators")).floats();
    std::vector<std::uint8_t> detectorSamples(65536);
    std::vector<float> meshSamples(192 * 192 * 3);
    auto take = std::make_unique<Take>();
    for (auto _ : state) {
        Blaze::sample(frame, std::nullopt, detectorSamples);
        benchmark::DoNotOptimize(Blaze::suppress(anchorTable, regressors, logits));
        benchmark::DoNotOptimize(MouthCrop::square(whole->box, QSize(frame.width(), frame.height())));
        Blaze::sample(frame, *square, detectorSamples);
        benchmark::DoNotOptimize(Blaze::suppress(anchorTable, regressors, logits));
        Mesh::cut(frame, inSquare->box.center(), 1.5 * inSquare->box.width(), 0, *square, meshSamples);
        benchmark::DoNotOptimize(meshSamples.data());
        const auto anchors = MouthCrop::anchors(*points);
        const auto fit = MouthCrop::fit(*anchors);
        benchmark::DoNotOptimize(fit);
        take->cutting.add(frame, whole->box, square, anchors);
        benchmark::DoNotOptimize(take->motion.read(Face::make(*points, whole->box.width()), 0.04 * take->frames));
        if (++take->frames == takeFrames) {
            state.PauseTiming();
            take = std::make_unique<Take>();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(ReferenceProgramStepsAlone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

// The tracker's steps after the mesh for one frame of a face that moves a
// little, with a full 10-second history behind it (250 entries at 25 frames a
// second, sorted on every frame for the rest).
void TrackerGeometryOfOneFrame(benchmark::State& state)
{
    std::vector<Mesh::Point> mesh(Mesh::pointCount);
    for (std::size_t k = 0; k < mesh.size(); ++k)
        mesh[k] = { 500 + 300.0 * double(k % 22) / 21, 200 + 340.0 * double(k / 22) / 21, 40.0 * double(k % 7) };
    for (std::size_t i = 0; i < HeadPose::stable.size(); ++i) {
        const Vector3& a = HeadPose::canon[i];
        mesh[std::size_t(HeadPose::stable[i])] = { 640 + 20 * a[0], 360 - 20 * a[1], -20 * a[2] };
    }
    // Frames made beforehand, so that only the tracker's work is timed.
    std::vector<std::vector<Mesh::Point>> frames(64, mesh);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> jitter(-0.5, 0.5);
    for (std::vector<Mesh::Point>& frame : frames)
        for (Mesh::Point& point : frame)
            point.y += jitter(random);
    MarkSmoothing smoothing;
    MouthMapper mapper;
    double t = 0;
    int read = 0;
    std::size_t next = 0;
    for (auto _ : state) {
        t += 0.04;
        const auto smoothed = smoothing.step(&frames[next++ % frames.size()], t);
        const double dt = mapper.advance(t);
        const auto pose = HeadPose::fit(*smoothed);
        const auto measures = pose ? MouthMapper::measure(*pose, *smoothed) : std::nullopt;
        if (measures) {
            mapper.filter(mapper.shape(*measures, dt, t), dt);
            ++read;
        } else {
            mapper.decay(dt);
        }
        benchmark::DoNotOptimize(mapper.pose());
    }
    if (read != int(state.iterations()))
        state.SkipWithError("a frame was not read: the synthetic mesh no longer gives a pose");
    state.counters["history"] = double(mapper.history.size());
}
BENCHMARK(TrackerGeometryOfOneFrame)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

// The mesh model's call alone, as the tracker makes it on every frame.
void ReferenceMeshCallAlone(benchmark::State& state)
{
    const platform::Features image { { QStringLiteral("image"),
        platform::MLArray::halves({ 1, 192, 192, 3 }, std::vector<float>(192 * 192 * 3, 0.5F)) } };
    for (auto _ : state)
        benchmark::DoNotOptimize(models->bareMesh->predict(image));
}
BENCHMARK(ReferenceMeshCallAlone)->Unit(benchmark::kMicrosecond)->UseRealTime()->MinTime(2);

} // namespace

int main(int argc, char** argv)
{
    // One processor: LibTorch then takes one thread, as the frame queue has.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0)
        std::fprintf(stderr, "could not keep to one processor: LibTorch may use more than one thread\n");

    Models built;
    std::mt19937 random(11);
    const QString resources = built.directory.filePath(QStringLiteral("Veltrin.app/Contents/Resources"));
    QDir().mkpath(resources);
    testing::writeCompiled(resources + QStringLiteral("/BlazeFace.mlmodelc"), detector(random));
    testing::writeCompiled(resources + QStringLiteral("/FaceMesh.mlmodelc"), mesh(random));
    platform::Bundle::overrideMain(platform::Bundle(built.directory.filePath(QStringLiteral("Veltrin.app")), {}));
    built.blaze = Blaze::load();
    built.mesh = Mesh::load();
    built.bareDetector
        = platform::Model::load(resources + QStringLiteral("/BlazeFace.mlmodelc"), platform::ComputeUnits::cpuOnly);
    built.bareMesh
        = platform::Model::load(resources + QStringLiteral("/FaceMesh.mlmodelc"), platform::ComputeUnits::accelerated);
    if (!built.blaze || !built.mesh) {
        std::fprintf(stderr, "the synthetic face models do not load\n");
        return 1;
    }
    models = &built;

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
