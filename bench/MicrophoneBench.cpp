// The time from a take's press to its first microphone buffer (the take's
// microphone wake, as the capture measures it for `Dictation`), through the
// real capture session over a live test microphone that delivers at once
// (GStreamer's live test source, one buffer per 10 ms).
//
// - FirstTake: the first take of a program just started, each in a fresh
//   process of this benchmark (GStreamer and the device list started, the
//   capture made, then the press).
// - LaterTakes: the takes that follow, in one process; the microphone is
//   stopped between them as the capture stops it.
// - Reference (p99 in the same run): the same press while the microphone
//   already plays (as for the preview), which waits only for the source's
//   next buffer.
// Argument 1 runs a busy loop on every processor meanwhile. Targets: p99 at
// most 100 ms over the reference when idle, 250 ms under the busy loops.

#include "dictation/Capture.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/tests/GrantedPermissions.hpp"
#include "lipreading/VideoReader.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/DeviceList.hpp"
#include "speech/AudioRecognition.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/TestDevices.hpp"

#include <QCoreApplication>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace veltrin;
using Clock = std::chrono::steady_clock;

constexpr const char* firstTakeVariable = "VELTRIN_BENCH_FIRST_TAKE";

// A busy loop on every processor while it lives.
class BusyLoops {
public:
    explicit BusyLoops(bool on)
    {
        if (!on)
            return;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([this] {
                volatile unsigned long spin = 0;
                while (!m_stop.load(std::memory_order_relaxed))
                    spin = spin + 1;
            });
    }
    ~BusyLoops()
    {
        m_stop = true;
        for (std::thread& thread : m_threads)
            thread.join();
    }
    BusyLoops(const BusyLoops&) = delete;
    BusyLoops& operator=(const BusyLoops&) = delete;

private:
    std::atomic<bool> m_stop = false;
    std::vector<std::thread> m_threads;
};

double seconds()
{
    return std::chrono::duration<double>(platform::ContinuousClock::shared().now()).count();
}

bool waitFor(const std::function<bool()>& done)
{
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The capture over the test microphone, with the audio source (no camera).
struct Rig {
    Rig()
    {
        testing::TestDevices& devices = testing::TestDevices::install();
        testing::TestDevice microphone
            = testing::TestDevices::microphone(QStringLiteral("bench-mic"), QStringLiteral("Bench Microphone"));
        microphone.isDefault = true;
        devices.plug(microphone);
        (void)defaults.set(QStringLiteral("source"), QStringLiteral("Audio"));
        listed = waitFor([this] { return !list.list(platform::CaptureKind::microphone).devices.isEmpty(); });
    }

    // Presses, waits for the take's first buffer and lets go; the seconds
    // from the press to the buffer. With `playing` the microphone keeps
    // playing around the take.
    std::optional<double> take(bool playing)
    {
        dictation.setWake({});
        capture.record(true, seconds());
        capture.open();
        capture.breathe();
        const bool woke = waitFor([this] { return dictation.wake().mic > 0; });
        const double wake = dictation.wake().mic;
        capture.record(false, seconds());
        capture.abandon();
        if (playing)
            capture.wake();
        else
            capture.breathe();
        (void)capture.runs(platform::CaptureKind::microphone); // the turn has run
        return woke ? std::optional(wake * 1000) : std::nullopt;
    }

    testing::TemporaryHome home;
    platform::Defaults& defaults = platform::Defaults::standard();
    platform::DeviceList& list = platform::DeviceList::shared();
    testing::GrantedPermissions permissions;
    testing::TestRouting routed { defaults };
    AudioRecognition recognition { defaults, routed.routing };
    testing::RecordingTelemetry telemetry;
    VideoReader reader;
    Dictation dictation;
    Capture capture { dictation, recognition, reader, telemetry, { list, permissions, defaults } };
    bool listed = false;
};

struct Quantiles {
    double p50 = 0;
    double p99 = 0;
    double max = 0;
};

Quantiles quantiles(std::vector<double> ms)
{
    if (ms.empty())
        return {};
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::size_t(q * double(ms.size() - 1))]; };
    return { at(0.5), at(0.99), ms.back() };
}

// The reference: presses while the microphone already plays.
std::optional<Quantiles> reference(Rig& rig, int takes)
{
    rig.capture.wake();
    if (!waitFor([&] { return rig.capture.runs(platform::CaptureKind::microphone); }))
        return std::nullopt;
    std::vector<double> ms;
    for (int i = 0; i < takes; ++i) {
        const std::optional<double> wake = rig.take(true);
        if (!wake)
            return std::nullopt;
        ms.push_back(*wake);
    }
    rig.capture.breathe();
    return quantiles(ms);
}

void report(benchmark::State& state, const Quantiles& measured, const Quantiles& reference)
{
    state.counters["p50_ms"] = measured.p50;
    state.counters["p99_ms"] = measured.p99;
    state.counters["max_ms"] = measured.max;
    state.counters["ref_p99_ms"] = reference.p99;
    state.counters["over_ref_p99_ms"] = measured.p99 - reference.p99;
    const double target = state.range(0) == 1 ? 250 : 100;
    if (measured.p99 - reference.p99 > target)
        state.SkipWithError("p99 misses its target over the reference");
}

// `takes` wakes from `one`, then the reference in the same process. With
// `warm`, one take of this process comes first and is not counted.
void measure(benchmark::State& state, int takes, bool warm, const std::function<std::optional<double>(Rig&)>& one)
{
    const BusyLoops busy(state.range(0) == 1);
    Rig rig;
    std::vector<double> ms;
    std::optional<Quantiles> ref;
    for (auto _ : state) {
        if (warm)
            (void)rig.take(false);
        for (int i = 0; i < takes; ++i) {
            const std::optional<double> wake = one(rig);
            if (!wake) {
                state.SkipWithError("a take gave no buffer");
                return;
            }
            ms.push_back(*wake);
        }
        ref = reference(rig, 100);
    }
    if (!ref) {
        state.SkipWithError("the playing microphone gave no buffer");
        return;
    }
    report(state, quantiles(ms), *ref);
}

void FirstTake(benchmark::State& state)
{
    measure(state, 40, false, [](Rig&) -> std::optional<double> {
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(firstTakeVariable), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForFinished(60000) || child.exitCode() != 0)
            return std::nullopt;
        return child.readAllStandardOutput().trimmed().toDouble();
    });
}
BENCHMARK(FirstTake)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void LaterTakes(benchmark::State& state)
{
    measure(state, 100, true, [](Rig& rig) { return rig.take(false); });
}
BENCHMARK(LaterTakes)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// One first take in this process: its wake in milliseconds on stdout.
int firstTake()
{
    Rig rig;
    const std::optional<double> wake = rig.listed ? rig.take(false) : std::nullopt;
    if (!wake)
        return 1;
    std::printf("%.3f\n", *wake);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(firstTakeVariable))
        return firstTake();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
