// The capture's audio path and cues against their time budgets.
//
// - AudioPath: one 10 ms microphone buffer (240 samples) through the capture
//   callback of a recording take: bands, level, runs, the copy, the hand-off
//   to the speech recogniser (argument 1; 0 leaves it out) and the main
//   thread's publication. The counter "real_time_%" is the share of the
//   buffer's 10 ms it takes (budget 0.5 %); MemcpyBuffer is the bare copy of
//   the same bytes, for scale. Buffers come as fast as they can, so the
//   hand-offs queue up behind the recogniser, which a live microphone's one
//   buffer per 10 ms never makes them do.
// - Bands512: the twelve bands of a 512-sample buffer (budget 20 µs) beside
//   the same sums written with a sine and a cosine per sample.
// - FiveCues: synthesising and wrapping all five cues (budget 5 ms) beside
//   one sine call per sample of them.

#include "core/TelemetrySink.hpp"
#include "dictation/AudioFeed.hpp"
#include "dictation/Capture.hpp"
#include "dictation/Cue.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/Surroundings.hpp"
#include "formatting/FormatModel.hpp"
#include "lipreading/VideoReader.hpp"
#include "models/Downloader.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "speech/AudioRecognition.hpp"

#include <QCoreApplication>
#include <QtEndian>

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <numbers>

namespace {

using namespace veltrin;

class QuietTelemetry final : public TelemetrySink {
public:
    void identify(const std::optional<QString>&) override { }
    void event(const QString&, Properties) override { }
    void log(Level, const QString&, Properties) override { }
    void set(Changes) override { }
};

// The formatting model is never fetched here.
class NoDownloads final : public Downloader {
public:
    QCoro::Task<> fetch(Kind, QString, QString, std::optional<QSet<QString>>, Report, std::stop_token) override
    {
        co_return;
    }
    [[nodiscard]] std::optional<double> resumable(const QString&) const override { return std::nullopt; }
};

QByteArray speech(int samples)
{
    QByteArray bytes(2 * samples, Qt::Uninitialized);
    for (int i = 0; i < samples; ++i)
        qToLittleEndian(
            qint16(std::lround(9000 * std::sin(i * 0.11) + 3000 * std::sin(i * 0.71))), bytes.data() + 2 * i);
    return bytes;
}

void AudioPath(benchmark::State& state)
{
    Dictation dictation;
    testing::TestRouting routed { platform::Defaults::standard() };
    AudioRecognition recognition { platform::Defaults::standard(), routed.routing };
    QuietTelemetry telemetry;
    VideoReader reader;
    Capture view(dictation, recognition, reader, telemetry,
        { platform::DeviceList::shared(), platform::PermissionSystem::shared(), platform::Defaults::standard() });
    view.record(true, 0);
    dictation.setReady(true);
    view.frameQueue().sync([&] {
        view.tracking().listening = state.range(0) == 1;
        view.tracking().recording = true;
    });
    const QByteArray buffer = speech(240);
    qint64 at = 0;
    int buffers = 0;
    for (auto _ : state) {
        view.captureOutput({ true, true, buffer, platform::MediaTime(at, audioFeed::rate) });
        at += 240;
        ++buffers;
        // The main thread takes the publications as its loop turns, here
        // every 10 buffers.
        if (buffers % 10 == 0)
            QCoreApplication::processEvents();
        if (buffers == 6000) { // a minute of audio: start a fresh take's state
            state.PauseTiming();
            view.tracking().forgetSound();
            buffers = 0;
            state.ResumeTiming();
        }
    }
    state.counters["real_time_%"]
        = benchmark::Counter(1e-4, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const auto last = view.tracking().reading;
    while (last && !last->isDone())
        QCoreApplication::processEvents();
}
// Two seconds each: the queues behind the hand-offs take a while to reach their pace.
BENCHMARK(AudioPath)->Arg(1)->Arg(0)->UseRealTime()->MinTime(2);

void MemcpyBuffer(benchmark::State& state)
{
    const QByteArray buffer = speech(240);
    char copy[480];
    for (auto _ : state) {
        std::memcpy(copy, buffer.constData(), sizeof copy);
        benchmark::DoNotOptimize(copy);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MemcpyBuffer);

void Bands512(benchmark::State& state)
{
    const QByteArray buffer = speech(512);
    for (auto _ : state)
        benchmark::DoNotOptimize(audioFeed::rawBands(buffer));
}
BENCHMARK(Bands512)->Unit(benchmark::kMicrosecond);

void Bands512WithTrigonometry(benchmark::State& state)
{
    const QByteArray buffer = speech(512);
    for (auto _ : state) {
        std::array<double, 12> bands {};
        for (int k = 0; k < 12; ++k) {
            const double omega = 2 * std::numbers::pi * 120 * std::pow(5000.0 / 120, k / 11.0) / 24000;
            double re = 0;
            double im = 0;
            for (int i = 0; i < 512; ++i) {
                const double x = qFromLittleEndian<qint16>(buffer.constData() + 2 * i) / 32768.0
                    * (0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / 511));
                re += x * std::cos(omega * i);
                im += x * std::sin(omega * i);
            }
            bands[k] = std::hypot(re, im);
        }
        benchmark::DoNotOptimize(bands);
    }
}
BENCHMARK(Bands512WithTrigonometry)->Unit(benchmark::kMicrosecond);

void FiveCues(benchmark::State& state)
{
    for (auto _ : state) {
        for (const Cue c : cue::allCases)
            benchmark::DoNotOptimize(cue::wav(c));
    }
}
BENCHMARK(FiveCues)->Unit(benchmark::kMillisecond);

void SineOfEveryCueSample(benchmark::State& state)
{
    for (auto _ : state) {
        double sum = 0;
        for (int i = 0; i < 48672; ++i)
            sum += std::sin(i * 0.0343);
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(SineOfEveryCueSample)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
