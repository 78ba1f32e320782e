// The celebration's costs, on one core: preparing two emoji whose sheets are
// cached (2 s animations: 2200 × 2200-pixel sheets of 19,360,000 bytes each),
// which lies on the path of every celebration (target: 40 ms); rendering one
// 1.5 s sheet (90 frames); and laying out one burst. Each comes with the
// reference it is bound by, measured in the same run: zstd decompressing the
// same two files, copying their pixels, drawing the 90 frames with rlottie
// alone, and the generator's draws a layout takes.

#include "achievements/CelebrationArtwork.hpp"
#include "achievements/CelebrationBurst.hpp"
#include "achievements/CelebrationSheet.hpp"
#include "platform/animation/AnimationPackage.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "ui/Mulberry32.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <optional>

namespace {

using namespace veltrin;

const QString package = QStringLiteral(VELTRIN_CELEBRATION_PACKAGE);
// Two of the package's 2-second animations, and one of its 1.5-second ones.
constexpr CelebrationEmoji longFirst = CelebrationEmoji::seedling;
constexpr CelebrationEmoji longSecond = CelebrationEmoji::parrot;
constexpr CelebrationEmoji middling = CelebrationEmoji::compass;

// Blocks the calling thread until the task has a value, turning the event loop meanwhile so that
// work posted back to this thread can run. It needs a living application object.
template <class T> T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    // The lambda has a name because its coroutine reaches the captures through the lambda object.
    // A temporary would be gone at the first suspension, leaving them dangling.
    auto wrapper = [&]() -> QCoro::Task<> { result.emplace(co_await std::move(task)); };
    auto running = wrapper();
    // A task that finishes without suspending has filled the result already, and the loop is
    // skipped.
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::move(*result);
}

// Fills a new temporary folder with one untimed prepare. The benchmarks of cached sheets then read
// those files and take their sizes from the frames kept here.
struct WarmCache {
    WarmCache()
        : artwork(package, folder.path())
    {
        frames = finish(artwork.prepare(longFirst, longSecond, {}));
    }
    // Must stay above the artwork: members are built in this order and destroyed in reverse, so
    // the folder exists before its path is taken and is removed after the artwork is gone.
    QTemporaryDir folder;
    CelebrationArtwork artwork;
    QMap<CelebrationEmoji, CelebrationArtwork::Frames> frames;
};

// Made and dropped by main(), while the application object exists: the
// artwork's queues need it.
WarmCache* warmCache = nullptr;

// Valid only while main() holds the cache. The pointer is not checked, so call this from a running
// benchmark, not from a static initialiser.
WarmCache& warm()
{
    return *warmCache;
}

QList<QByteArray> cachedFiles()
{
    QList<QByteArray> files;
    QDir folder(warm().folder.path());
    // The artwork chooses the name of its subfolder, so the first directory found is taken. The
    // warm cache must have written it, as first() needs a list that is not empty.
    const QString versioned = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot).first();
    for (const CelebrationEmoji emoji : { longFirst, longSecond }) {
        QFile file(
            folder.filePath(versioned + QLatin1Char('/') + celebration::rawValue(emoji) + QStringLiteral(".frames")));
        file.open(QIODevice::ReadOnly);
        files.append(file.readAll());
    }
    return files;
}

void PrepareTwoCachedEmoji(benchmark::State& state)
{
    WarmCache& cache = warm();
    for (auto _ : state) {
        auto frames = finish(cache.artwork.prepare(longFirst, longSecond, {}));
        benchmark::DoNotOptimize(frames);
    }
    const QImage& sheet = cache.frames[longFirst]->image();
    // Widened to double before the multiplication. One 2200 × 2200 sheet gives 4,840,000 pixels,
    // and at 4 bytes each 19,360,000 bytes.
    state.counters["sheet_pixels"] = double(sheet.width()) * sheet.height();
    state.counters["sheet_bytes"] = double(sheet.sizeInBytes());
}

void ReferenceZstdDecompressesBothFiles(benchmark::State& state)
{
    const QList<QByteArray> files = cachedFiles();
    // One buffer serves both files in turn, so each must fit when decompressed: one sheet's bytes
    // plus 1 MiB of slack, 19,360,000 + 1,048,576 = 20,408,576.
    std::vector<char> out(std::size_t(warm().frames[longFirst]->image().sizeInBytes()) + (1 << 20));
    std::size_t total = 0;
    for (auto _ : state) {
        // Starts again in each iteration, so that after the loop it holds one iteration's bytes,
        // which the throughput multiplies by the iterations.
        total = 0;
        for (const QByteArray& file : files) {
            const std::size_t size
                = ZSTD_decompress(out.data(), out.size(), file.constData(), std::size_t(file.size()));
            benchmark::DoNotOptimize(out.data());
            total += size;
        }
    }
    state.SetBytesProcessed(qint64(state.iterations() * total));
    state.counters["compressed_bytes"] = double(files[0].size() + files[1].size());
}

void ReferenceCopyBothSheets(benchmark::State& state)
{
    // One sheet copied twice stands for the pair, since both animations last 2 s: 38,720,000 bytes
    // an iteration.
    const QImage& sheet = warm().frames[longFirst]->image();
    const auto bytes = std::size_t(sheet.sizeInBytes());
    std::vector<uchar> out(bytes);
    for (auto _ : state) {
        for (int i = 0; i < 2; ++i) {
            std::memcpy(out.data(), sheet.constBits(), bytes);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.SetBytesProcessed(qint64(state.iterations() * 2 * bytes));
}

void RenderOneSheetOfOneAndAHalfSeconds(benchmark::State& state)
{
    const auto animations = platform::AnimationPackage::open(package);
    // A reference into the opened package, which therefore has to outlive the loop.
    platform::VectorAnimation& animation = *animations->animation(celebration::rawValue(middling));
    platform::SerialQueue queue(QStringLiteral("bench.render"));
    const CelebrationSheet sheet(animation.duration());
    for (auto _ : state) {
        queue.sync([&] {
            QImage image(sheet.size(), QImage::Format_ARGB32_Premultiplied);
            // A new QImage holds uninitialised pixels, so clearing them is part of a sheet's cost.
            image.fill(Qt::transparent);
            // Sheet frames are 1/60 s apart and map to the animation's own by rounding down: at a
            // rate of 30, frame 5 falls at 5 / 60 × 30 = 2.5 and draws frame 2.
            for (int i = 0; i < sheet.frames; ++i)
                animation.render(std::size_t(std::floor(double(i) / 60 * animation.frameRate())), image, sheet.cell(i));
            benchmark::DoNotOptimize(image.constBits());
        });
    }
    state.counters["frames"] = sheet.frames;
}

void ReferenceRlottieAloneDrawsTheFrames(benchmark::State& state)
{
    const auto animations = platform::AnimationPackage::open(package);
    platform::VectorAnimation& animation = *animations->animation(celebration::rawValue(middling));
    platform::SerialQueue queue(QStringLiteral("bench.render"));
    // Used here only for its frame count, so that both benchmarks draw the same frames.
    const CelebrationSheet sheet(animation.duration());
    for (auto _ : state) {
        queue.sync([&] {
            // Every frame into one cell: the drawing without the sheet around it.
            QImage cell(CelebrationSheet::cellSide, CelebrationSheet::cellSide, QImage::Format_ARGB32_Premultiplied);
            for (int i = 0; i < sheet.frames; ++i)
                animation.render(std::size_t(std::floor(double(i) / 60 * animation.frameRate())), cell, cell.rect());
            benchmark::DoNotOptimize(cell.constBits());
        });
    }
}

void PrepareOneUncachedSheetOfOneAndAHalfSeconds(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // A new folder and artwork for each iteration, made off the clock, so that no earlier
        // sheet is found.
        QTemporaryDir folder;
        CelebrationArtwork artwork(package, folder.path());
        state.ResumeTiming();
        // The result is keyed by emoji, so naming the same one twice leaves a single entry.
        auto frames = finish(artwork.prepare(middling, middling, {}));
        benchmark::DoNotOptimize(frames);
    }
}

void LayOutOneBurst(benchmark::State& state)
{
    std::uint32_t seed = 0;
    for (auto _ : state) {
        // Seeds run 1, 2, 3 and so on, so the figure averages over many layouts. The reference
        // steps its seeds the same way.
        CelebrationBurst burst(longFirst, celebration::cheer, ++seed);
        benchmark::DoNotOptimize(burst.particles.data());
    }
}

// The count comes to 32 × 20 + 18 + 14 = 672 draws. It is written by hand and must follow any
// change to the layout's draws.
void ReferenceTheDrawsOfOneLayout(benchmark::State& state)
{
    // 32 candidates of 6 shuffle draws and 14 coordinates, then 3 shuffles and 14 draws.
    constexpr int draws = 32 * (6 + 14) + 3 * 6 + 14;
    std::uint32_t seed = 0;
    for (auto _ : state) {
        Mulberry32 random(++seed);
        double sum = 0;
        for (int i = 0; i < draws; ++i)
            sum += random.next();
        benchmark::DoNotOptimize(sum);
    }
}

} // namespace

// Wall time, because by default the library counts the main thread's processor time, which omits
// what it spends asleep in finish().
BENCHMARK(PrepareTwoCachedEmoji)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReferenceZstdDecompressesBothFiles)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReferenceCopyBothSheets)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(RenderOneSheetOfOneAndAHalfSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ReferenceRlottieAloneDrawsTheFrames)->Unit(benchmark::kMillisecond)->UseRealTime();
// A fixed count keeps the library from repeating the costly set-up while it searches for one.
BENCHMARK(PrepareOneUncachedSheetOfOneAndAHalfSeconds)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(LayOutOneBurst)->Unit(benchmark::kMicrosecond);
BENCHMARK(ReferenceTheDrawsOfOneLayout)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Built before the run, so its rendering is in no figure, and declared after the application,
    // so it is destroyed first.
    const auto cache = std::make_unique<WarmCache>();
    warmCache = cache.get();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
