#pragma once
// What the benchmarks of a key's way through the program share: one private
// Xvfb for the whole run (DISPLAY pointing at it), latencies reported as
// p50, p99 and max in milliseconds, and the landed path of an XTest press of
// the right Control key to Hotkey.changed, the reference the others stand
// beside.

#include "dictation/Hotkey.hpp"
#include "platform/input/XInputKeySource.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/PrivateXServer.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

namespace veltrin::bench {

using Clock = std::chrono::steady_clock;

inline constexpr quint8 rightControl = 105;

// Reset by main() before the application object goes.
inline std::optional<testing::PrivateXServer> server;
inline std::optional<testing::EnvironmentVariable> display;

inline bool startServer(benchmark::State& state)
{
    if (!server) {
        server.emplace();
        if (!server->start()) {
            state.SkipWithError(server->error().c_str());
            return false;
        }
        display.emplace("DISPLAY", server->display());
    }
    return true;
}

inline void report(benchmark::State& state, std::vector<double> milliseconds)
{
    if (milliseconds.empty())
        return;
    std::sort(milliseconds.begin(), milliseconds.end());
    auto at = [&](double quantile) { return milliseconds[size_t(quantile * double(milliseconds.size() - 1))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = milliseconds.back();
}

inline double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline void xtestPressToHotkeyChanged(benchmark::State& state)
{
    using namespace std::chrono_literals;
    if (!startServer(state))
        return;
    testing::FakeClock clock;
    const testing::UseFakeClock useClock(clock);
    testing::XTestKeyboard keyboard;
    platform::XInputKeySource source;
    Hotkey hotkey(source);
    int changes = 0;
    hotkey.changed = [&](Presses::Change) { ++changes; };
    std::vector<double> latencies;
    for (auto _ : state) {
        for (bool down : { true, false }) {
            const int before = changes;
            const Clock::time_point start = Clock::now();
            down ? keyboard.press(rightControl) : keyboard.release(rightControl);
            while (changes == before)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            latencies.push_back(since(start));
            clock.advance(500ms);
        }
    }
    report(state, std::move(latencies));
}

} // namespace veltrin::bench
