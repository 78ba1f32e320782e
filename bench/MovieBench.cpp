// The take's movie writer on one processor, against real time.
//
// - EncodeOneCore: 100 pictures (4 s of movie) cut from 1280 x 720 frames
//   into a 720 x 720 movie: the crop copy, the conversion to yuv420p, x264
//   and the container, to the finished file. The whole process is pinned to
//   one processor, so the frame queue's copies and the encoder share it.
//   "frames/s" is the pace; "x_real_time" is that pace over the grid's 25
//   pictures a second (budget: at least 2).
// - ConvertOnly: the libswscale conversion of the same pictures alone, and
//   CopyOnly the crop copy alone, measured in the same run for scale.
//
// The frames carry texture and motion (a noise pattern that drifts), as a
// camera's do; flat frames would make the encoder look faster than it is.

#include "platform/media/MovieWriter.hpp"

#include <QCoreApplication>
#include <QImage>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <thread>
#include <vector>

#include <sched.h>

namespace {

using namespace veltrin;
using platform::BgraFrame;

constexpr int pictures = 100;
constexpr int side = 720;
const QPoint origin(280, 0);

template <class T> T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<> { result.emplace(co_await std::move(task)); };
    auto running = wrapper();
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::move(*result);
}

// 25 frames of a textured picture that drifts 3 pixels a frame.
const std::vector<QImage>& frames()
{
    static const std::vector<QImage> made = [] {
        std::mt19937 random(7);
        QImage texture(1400, 800, QImage::Format_RGB32);
        for (int y = 0; y < texture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(texture.scanLine(y));
            for (int x = 0; x < texture.width(); ++x) {
                const int base = 90 + (x / 8 + y / 8) % 2 * 60;
                const int noise = int(random() % 24);
                row[x] = qRgb(base + noise, base / 2 + noise, 200 - base / 2 + noise);
            }
        }
        std::vector<QImage> list;
        for (int i = 0; i < 25; ++i)
            list.push_back(texture.copy(3 * i, 2 * i, 1280, 720));
        return list;
    }();
    return made;
}

void EncodeOneCore(benchmark::State& state)
{
    QTemporaryDir folder;
    std::vector<BgraFrame> list;
    for (const QImage& image : frames())
        list.push_back(BgraFrame::fromImage(image));
    int made = 0;
    for (auto _ : state) {
        platform::MovieWriter writer(folder.filePath(QStringLiteral("movie%1.mov").arg(made++)), side, {});
        for (int index = 0; index < pictures; ++index) {
            while (!writer.isReadyForMoreMediaData())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (!writer.append(list[std::size_t(index) % list.size()], origin, index))
                state.SkipWithError("a picture was refused");
        }
        if (!finish(writer.finish()))
            state.SkipWithError("the movie did not finish");
    }
    const double perSecond = double(pictures) * double(state.iterations());
    state.counters["frames/s"] = benchmark::Counter(perSecond, benchmark::Counter::kIsRate);
    state.counters["x_real_time"]
        = benchmark::Counter(perSecond / platform::MovieWriter::rate, benchmark::Counter::kIsRate);
}

void ConvertOnly(benchmark::State& state)
{
    SwsContext* scaler = sws_getContext(
        side, side, AV_PIX_FMT_BGRA, side, side, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
    std::vector<std::uint8_t> y(side * side), u(side * side / 4), v(side * side / 4);
    std::uint8_t* const planes[] = { y.data(), u.data(), v.data() };
    const int strides[] = { side, side / 2, side / 2 };
    std::size_t next = 0;
    for (auto _ : state) {
        const QImage& image = frames()[next++ % frames().size()];
        const std::uint8_t* const source[] = { image.constBits() + 4 * origin.x() };
        const int stride[] = { int(image.bytesPerLine()) };
        benchmark::DoNotOptimize(sws_scale(scaler, source, stride, 0, side, planes, strides));
    }
    sws_freeContext(scaler);
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void CopyOnly(benchmark::State& state)
{
    std::vector<std::uint8_t> copy(4 * side * side);
    std::size_t next = 0;
    for (auto _ : state) {
        const QImage& image = frames()[next++ % frames().size()];
        for (int row = 0; row < side; ++row)
            std::memcpy(copy.data() + 4 * side * row, image.constScanLine(row) + 4 * origin.x(), 4 * side);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    state.counters["frames/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(EncodeOneCore)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(ConvertOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyOnly)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // One processor for everything, the encoding thread included (it inherits
    // the mask when the writer starts it).
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    sched_setaffinity(0, sizeof one, &one);

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
