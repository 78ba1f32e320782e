// How long a Telemetry entry point keeps its caller, from eight threads at once
// while the outbox worker is held busy (so no caller can be helped by an idle
// worker). The figure that matters is the 99th percentile per call; target
// 100 µs. The reference, from the same run and threads, is the bare call: the
// same event's arguments and the entry point's closure made and dropped, with
// no queue behind it.

#include "core/Telemetry.hpp"
#include "core/TelemetryQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Paths.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <semaphore>
#include <vector>

namespace {

using namespace veltrin;

struct Busy {
    Busy()
    {
        platform::Paths::overrideRoot(home.path());
        queue = std::make_unique<TelemetryQueue>([this] {
            Outbox::Environment env;
            env.folder = home.path() + QStringLiteral("/telemetry");
            env.osVersion = QStringLiteral("bench");
            env.locale = [] { return QStringLiteral("en_US"); };
            env.timeZone = [] { return QStringLiteral("UTC"); };
            env.defaults = &platform::Defaults::standard();
            env.keychain = &keychain;
            env.deviceService = QStringLiteral("bench.device");
            env.clock = &platform::WallClock::shared();
            return env;
        });
    }
    QTemporaryDir home;
    platform::MemoryKeychain keychain;
    std::unique_ptr<TelemetryQueue> queue;
    std::binary_semaphore held { 0 };
};

Busy* busy = nullptr;
std::mutex latenciesMutex;
std::vector<double> latencies; // microseconds, all threads of one run

// Times each call of `call` on this thread, gathers every thread's times and,
// on thread 0, sets the percentiles once all have finished.
template <class Call> void timeCalls(benchmark::State& state, Call call)
{
    std::vector<double> mine;
    mine.reserve(1 << 16);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        call();
        const auto end = std::chrono::steady_clock::now();
        mine.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    }
    {
        std::lock_guard lock(latenciesMutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
    }
    if (state.thread_index() != 0)
        return;
    // Wait for the others' figures; the run's threads end together.
    while (true) {
        std::lock_guard lock(latenciesMutex);
        if (latencies.size() >= size_t(state.iterations()) * size_t(state.threads()))
            break;
    }
    std::sort(latencies.begin(), latencies.end());
    const auto at = [](double q) { return latencies[size_t(q * double(latencies.size() - 1))]; };
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    state.counters["max_us"] = latencies.back();
}

Telemetry::Properties properties()
{
    return { { QStringLiteral("words"), Telemetry::Value::integer(12) }, { QStringLiteral("app"), "editor" } };
}

void TelemetryEntryPointWhileOutboxBusy(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        busy = new Busy;
        Telemetry::setShared(busy->queue.get());
        busy->queue->async([](Outbox&) { busy->held.acquire(); });
        latencies.clear();
    }
    timeCalls(state, [] { Telemetry::event(QStringLiteral("dictation_finished"), properties()); });
    if (state.thread_index() == 0) {
        state.counters["p99_target_us"] = 100;
        busy->held.release();
        busy->queue->sync([](Outbox&) {});
        Telemetry::setShared(nullptr);
        delete busy;
        busy = nullptr;
    }
}

// The reference: the entry point's own closure made and dropped.
void BareCallTheSameArguments(benchmark::State& state)
{
    if (state.thread_index() == 0)
        latencies.clear();
    timeCalls(state, [] {
        const QString name = QStringLiteral("dictation_finished");
        std::function<void(Outbox&)> work
            = [name, properties = properties(), time = platform::WallClock::shared().millisecondsSince1970()](
                  Outbox& outbox) { outbox.event(name, properties, time); };
        benchmark::DoNotOptimize(work);
    });
}

BENCHMARK(TelemetryEntryPointWhileOutboxBusy)->Threads(8)->Iterations(20000)->UseRealTime();
BENCHMARK(BareCallTheSameArguments)->Threads(8)->Iterations(20000)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
