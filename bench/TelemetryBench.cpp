// How long a Telemetry entry point keeps its caller, from eight threads at once
// while the outbox worker is held busy (so no caller can be helped by an idle
// worker). The figure that matters is the 99th percentile per call.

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

void TelemetryEntryPointWhileOutboxBusy(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        busy = new Busy;
        Telemetry::setShared(busy->queue.get());
        busy->queue->async([](Outbox&) { busy->held.acquire(); });
        latencies.clear();
    }
    std::vector<double> mine;
    mine.reserve(1 << 16);
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        Telemetry::event(QStringLiteral("dictation_finished"),
            { { QStringLiteral("words"), Telemetry::Value::integer(12) }, { QStringLiteral("app"), "editor" } });
        const auto end = std::chrono::steady_clock::now();
        mine.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
    }
    {
        std::lock_guard lock(latenciesMutex);
        latencies.insert(latencies.end(), mine.begin(), mine.end());
    }
    if (state.thread_index() == 0) {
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
        busy->held.release();
        busy->queue->sync([](Outbox&) {});
        Telemetry::setShared(nullptr);
        delete busy;
        busy = nullptr;
    }
}

BENCHMARK(TelemetryEntryPointWhileOutboxBusy)->Threads(8)->Iterations(20000)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
