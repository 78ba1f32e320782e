// The dictation shortcut's paths:
// (a) an XTest press on a private Xvfb to Hotkey.changed on the main thread,
//     against the same press reaching a bare Xlib client that selected raw
//     key events (the X server and Xlib alone);
// (b) Hotkey handling one key event of the fake source, against the bare
//     Presses operation the event comes to (and, for a tap, whose release
//     starts the deadline task, against starting and stopping a task).
// Latencies are reported as p50 and p99 over every event in milliseconds.

#include "bench/KeyLatency.hpp"
#include "dictation/Hotkey.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/input/FakeKeySource.hpp"
#include "platform/input/XInputKeySource.hpp"
#include "tests/support/FakeClock.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

namespace {

using namespace veltrin;
using namespace std::chrono_literals;
using bench::Clock;

using bench::report;
using bench::rightControl;
using bench::since;
using bench::startServer;

void XTestPressToChanged(benchmark::State& state)
{
    bench::xtestPressToHotkeyChanged(state);
}
BENCHMARK(XTestPressToChanged)->Iterations(1000)->Unit(benchmark::kMillisecond);

void XTestPressToBareXlibClient(benchmark::State& state)
{
    if (!startServer(state))
        return;
    Display* typing = XOpenDisplay(nullptr);
    Display* watching = XOpenDisplay(nullptr);
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {};
    XISetMask(bits, XI_RawKeyPress);
    XISetMask(bits, XI_RawKeyRelease);
    int major = 2, minor = 2;
    XIQueryVersion(watching, &major, &minor);
    XIEventMask mask { XIAllMasterDevices, int(sizeof bits), bits };
    XISelectEvents(watching, DefaultRootWindow(watching), &mask, 1);
    XSync(watching, False);
    std::vector<double> latencies;
    for (auto _ : state) {
        for (bool down : { true, false }) {
            const Clock::time_point start = Clock::now();
            XTestFakeKeyEvent(typing, rightControl, down, CurrentTime);
            XSync(typing, False);
            XEvent event;
            XNextEvent(watching, &event);
            latencies.push_back(since(start));
        }
    }
    XCloseDisplay(watching);
    XCloseDisplay(typing);
    report(state, std::move(latencies));
}
BENCHMARK(XTestPressToBareXlibClient)->Iterations(1000)->Unit(benchmark::kMillisecond);

platform::KeyEvent keyEvent(platform::KeyEvent::Type type, std::optional<quint16> key, quint64 flags, double at)
{
    platform::KeyEvent event;
    event.type = type;
    event.keyCode = key;
    event.modifierFlags = flags;
    event.timestamp = at;
    return event;
}

// Typing an ordinary key while no take runs: the event changes nothing.
void HandleTypedKey(benchmark::State& state)
{
    platform::FakeKeySource source;
    Hotkey hotkey(source);
    const platform::KeyEvent down = keyEvent(platform::KeyEvent::Type::keyDown, 0, 0, 1);
    const platform::KeyEvent up = keyEvent(platform::KeyEvent::Type::keyUp, 0, 0, 1);
    for (auto _ : state) {
        source.send(down);
        source.send(up);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(HandleTypedKey);

// Holding and releasing the shortcut: start, then finish, per pair of events.
void HandleHeldShortcut(benchmark::State& state)
{
    platform::FakeKeySource source;
    Hotkey hotkey(source);
    int changes = 0;
    hotkey.changed = [&](Presses::Change) { ++changes; };
    double t = 1;
    for (auto _ : state) {
        source.send(keyEvent(platform::KeyEvent::Type::flagsChanged, 63, platform::ModifierFlags::function, t));
        source.send(keyEvent(platform::KeyEvent::Type::flagsChanged, 63, 0, t + 0.5));
        t += 1;
    }
    benchmark::DoNotOptimize(changes);
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(HandleHeldShortcut);

// A tap: its release starts the deadline task, the next press stops it.
void HandleTappedShortcut(benchmark::State& state)
{
    platform::FakeKeySource source;
    Hotkey hotkey(source);
    double t = 1;
    for (auto _ : state) {
        source.send(keyEvent(platform::KeyEvent::Type::flagsChanged, 63, platform::ModifierFlags::function, t));
        source.send(keyEvent(platform::KeyEvent::Type::flagsChanged, 63, 0, t + 0.1));
        hotkey.cancel();
        t += 1;
        if (int(t) % 1024 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents(); // the stopped tasks end
            state.ResumeTiming();
        }
    }
    state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(HandleTappedShortcut);

// The reference of the tap: starting and stopping one task on the main queue.
QCoro::Task<> nothing(std::stop_token)
{
    co_return;
}

void SpawnAndCancelAlone(benchmark::State& state)
{
    int n = 0;
    for (auto _ : state) {
        platform::spawn(platform::MainQueue::shared(), nothing).cancel();
        if (++n % 1024 == 0) {
            state.PauseTiming();
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
}
BENCHMARK(SpawnAndCancelAlone);

// The reference: the Presses operations alone.
void PressesAlone(benchmark::State& state)
{
    Presses presses;
    double t = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(presses.down(t));
        benchmark::DoNotOptimize(presses.up(t + 0.5));
        t += 1;
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(PressesAlone);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    bench::server.reset();
    bench::display.reset();
    return 0;
}
