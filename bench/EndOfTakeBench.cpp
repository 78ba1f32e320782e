// The end of a take's own cost from the hand-over to Control-V posted, with
// instant recognisers, formatting off, a clipboard whose snapshot is ready
// and a key poster that only notes the time: everything it measures is the
// task's hops between its queues and its steps (fillers, "send it", joining,
// the store's timings queued). The reference, from the same run, is the
// paste alone: Cursor::insert awaited from a serial queue over the same
// fakes. Latencies are reported as p50 and p99 in milliseconds.

#include "bench/TakeDesk.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using namespace veltrin;
using namespace veltrin::bench;

void HandOverToPastePosted(benchmark::State& state)
{
    Desk desk;
    std::vector<double> milliseconds;
    for (auto _ : state) {
        state.PauseTiming();
        desk.hold();
        auto take = desk.handover();
        state.ResumeTiming();
        const auto start = Clock::now();
        const platform::TaskHandle task = desk.end.start(std::move(take));
        Desk::until([&] { return desk.keys.pasted.load(); });
        state.PauseTiming();
        milliseconds.push_back(between(start, desk.keys.pastedAt));
        Desk::until([&] { return task.isFinished(); });
        state.ResumeTiming();
    }
    report(state, std::move(milliseconds));
}
BENCHMARK(HandOverToPastePosted)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

// The reference: the paste alone, awaited from a serial queue.
void PasteAloneFromAQueue(benchmark::State& state)
{
    Desk desk;
    platform::SerialQueue caller { QStringLiteral("caller") };
    std::vector<double> milliseconds;
    for (auto _ : state) {
        state.PauseTiming();
        desk.hold();
        state.ResumeTiming();
        const auto start = Clock::now();
        const platform::TaskHandle task = platform::spawn(caller, [&desk](std::stop_token) -> QCoro::Task<> {
            const auto result = co_await desk.cursor.insert(QStringLiteral("So we meet at ten and bring the notes."),
                std::nullopt, [](const std::function<void()>& step) {
                    step();
                    return true;
                });
            benchmark::DoNotOptimize(result);
        });
        Desk::until([&] { return desk.keys.pasted.load(); });
        state.PauseTiming();
        milliseconds.push_back(between(start, desk.keys.pastedAt));
        Desk::until([&] { return task.isFinished(); });
        state.ResumeTiming();
    }
    report(state, std::move(milliseconds));
}
BENCHMARK(PasteAloneFromAQueue)->Iterations(300)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
