// The camera frame path of a take against its time budget.
//
// - CommittedFrame: 1280 x 720 camera frames at 30 per second through the
//   capture callback's camera branch of a recording take, as the frame queue
//   runs it, with face models that answer at once (scripted, a fixed face):
//   the grid, the analysis of each committed frame (detector, mesh, crop
//   anchors, the clip's grey region and crops, mouth motion, the movie's crop
//   following the mouth), the copy of the movie's 720 x 720 crop and its
//   hand-off to the encoder, and the hand-off of the results. Each frame
//   comes once the encoder takes more (waited for outside the timing), as a
//   live camera's 33 ms leave it time to; the encoder's own thread shares
//   the one processor, so any of its work that overlaps is counted too.
//   "ms_per_commit" is the time per committed frame (budget 10 ms) and
//   "grid_step_%" its share of the 40 ms between two grid times.
// Runs on one processor, as the frame queue is one thread.
// - CopyCrop: the bare row-by-row copy of a 720 x 720 square out of one
//   frame, for scale.

#include "dictation/Sampling.hpp"
#include "dictation/tests/FaceFixture.hpp"

#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <sched.h>

#include <cstdio>
#include <cstring>
#include <thread>

namespace {

using namespace veltrin;

void CommittedFrame(benchmark::State& state)
{
    testing::ModelBundle bundle;
    bundle.put(QStringLiteral("BlazeFace"), testing::faceDetector());
    bundle.put(QStringLiteral("FaceMesh"), testing::scriptedMesh(testing::faceLandmarks(), { 1 }));
    const platform::BgraFrame frame = platform::BgraFrame::fromImage(testing::noise(1280, 720, 3));
    Tracking tracking;
    tracking.recording = true;
    std::int64_t commits = 0;
    std::int64_t faces = 0;
    const frames::Outlets outlets { [](const platform::CameraFrame&) {},
        [&commits, &faces](std::optional<Sighting> sighting) {
            ++commits;
            faces += sighting ? 1 : 0;
        },
        [](const ActivityBands::Bands&) {} };
    std::int64_t index = 0;
    for (auto _ : state) {
        // A new take every 30 seconds, as the take switch starts one.
        if (index % 900 == 0) {
            tracking.cutting = Cutting();
            tracking.mouth = MouthMotion();
            tracking.held.reset();
            tracking.grid.reset();
            tracking.last.reset();
        }
        if (tracking.filming && !tracking.filming->isReadyForMoreMediaData()) {
            state.PauseTiming();
            while (!tracking.filming->isReadyForMoreMediaData())
                std::this_thread::yield();
            state.ResumeTiming();
        }
        frames::capture(tracking, { frame, platform::MediaTime(index++, 30) }, outlets);
    }
    if (commits > 0 && (!tracking.filming || !tracking.filming->last()))
        state.SkipWithError("nothing was filmed");
    if (faces != commits)
        state.SkipWithError("the fixed face was not found in every committed frame");
    // Rates over the run's time, inverted: milliseconds per commit, and that
    // as a percentage of 40 ms.
    state.counters["commits"] = double(commits);
    state.counters["ms_per_commit"]
        = benchmark::Counter(double(commits) / 1000, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["grid_step_%"]
        = benchmark::Counter(double(commits) * 0.0004, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(CommittedFrame)->Unit(benchmark::kMillisecond)->MinTime(2)->UseRealTime();

void CopyCrop(benchmark::State& state)
{
    const QImage image = testing::noise(1280, 720, 3);
    std::vector<std::uint8_t> square(720 * 720 * 4);
    for (auto _ : state) {
        for (int row = 0; row < 720; ++row)
            std::memcpy(square.data() + row * 720 * 4, image.constScanLine(row) + 280 * 4, 720 * 4);
        benchmark::DoNotOptimize(square.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(CopyCrop)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // One processor, as the frame queue is one thread: LibTorch then takes one thread too.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    if (sched_setaffinity(0, sizeof(one), &one) != 0)
        std::fprintf(stderr, "could not keep to one processor: LibTorch may use more than one thread\n");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
