// Text insertion's paths, on a private Xvfb:
// (a) Cursor.insert to the paste posted, with the take's snapshots ready and
//     the application in front named at the take's start: an editor
//     (Control-V) and an application nobody names (Shift-Insert, the text on
//     both selections), against the bare clipboard write and XTest paste an
//     editor's paste makes;
// (b) a snapshot of another owner's 4 types of 1 MiB each, sent by INCR,
//     against the same 4 MiB passing through the server as 256 KiB property
//     writes and reads on one connection;
// (c) the surroundings walk over 4000 elements of an in-memory tree: the
//     walk's own cost per element and in total (the accessibility bus adds
//     its round trip per call, at most 0.2 s each).
// Latencies are reported as p50 and p99 in milliseconds.

#include "dictation/Clipboard.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Surroundings.hpp"
#include "dictation/tests/FakeAccessibility.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/input/XTestKeyPoster.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <thread>
#include <vector>

#include <X11/Xlib.h>

namespace {

using namespace veltrin;
using veltrin::Cursor;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::optional<testing::PrivateXServer> server;
std::optional<testing::EnvironmentVariable> display;

bool startServer(benchmark::State& state)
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

void report(benchmark::State& state, std::vector<double> milliseconds)
{
    std::sort(milliseconds.begin(), milliseconds.end());
    auto at = [&](double quantile) { return milliseconds[size_t(quantile * double(milliseconds.size() - 1))]; };
    state.counters["p50_ms"] = at(0.5);
    state.counters["p99_ms"] = at(0.99);
    state.counters["max_ms"] = milliseconds.back();
}

double since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

QByteArray large(qsizetype size, char seed)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(seed + i % 251);
    return data;
}

// XTest keys that note when the paste has been posted.
class TimedKeys final : public platform::KeyPoster {
public:
    bool canPost() override { return m_keys.canPost(); }
    bool paste(Paste keys) override
    {
        const bool posted = m_keys.paste(keys);
        pastedAt = Clock::now();
        pasted = true;
        return posted;
    }
    bool pressReturn() override { return m_keys.pressReturn(); }
    bool isKeyboardGrabbed() override { return m_keys.isKeyboardGrabbed(); }

    std::atomic<bool> pasted = false;
    Clock::time_point pastedAt;

private:
    platform::XTestKeyPoster m_keys;
};

QCoro::Task<> insert(Cursor& cursor, std::optional<Cursor::Result>& result, bool& done)
{
    result
        = co_await cursor.insert(QStringLiteral("Hello there."), std::nullopt, [](const std::function<void()>& step) {
              step();
              return true;
          });
    done = true;
}

// Argument 0: into an editor; 1: into an application nobody names.
void InsertToPastePosted(benchmark::State& state)
{
    if (!startServer(state))
        return;
    platform::X11Clipboard user;
    platform::X11Clipboard usersPrimary(platform::X11Clipboard::Selection::primary);
    platform::X11Clipboard clipboard;
    platform::X11Clipboard primary(platform::X11Clipboard::Selection::primary);
    TimedKeys keys;
    testing::FakeAccessibility tree;
    platform::SerialQueue work(QStringLiteral("cursor.paste"));
    const std::optional<platform::FrontApplication> front = state.range(0) == 0
        ? std::optional(platform::FrontApplication { 1, QStringLiteral("org.example.Editor") })
        : std::nullopt;
    Cursor cursor(
        Cursor::Seams { clipboard, primary, keys, tree, &platform::FrontApplication::current, [] { return true; } },
        work);
    std::vector<double> latencies;
    for (auto _ : state) {
        state.PauseTiming();
        user.write({ { "text/plain", "the user's own" } });
        usersPrimary.write({ { "text/plain", "the user's selection" } });
        cursor.hold(front);
        std::this_thread::sleep_for(50ms); // the snapshot is ready long before a take ends
        keys.pasted = false;
        std::optional<Cursor::Result> result;
        bool done = false;
        state.ResumeTiming();
        const auto start = Clock::now();
        platform::spawn(platform::MainQueue::shared(), [&](std::stop_token) { return insert(cursor, result, done); });
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        latencies.push_back(std::chrono::duration<double, std::milli>(keys.pastedAt - start).count());
    }
    report(state, latencies);
}
BENCHMARK(InsertToPastePosted)->Arg(0)->Arg(1)->Iterations(200)->Unit(benchmark::kMillisecond);

// The reference: the clipboard write and the XTest paste alone.
void BareWriteAndPaste(benchmark::State& state)
{
    if (!startServer(state))
        return;
    platform::X11Clipboard clipboard;
    platform::XTestKeyPoster keys;
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        clipboard.write({ { "UTF8_STRING", "Hello there." }, { "text/plain", "Hello there." } });
        keys.paste(platform::KeyPoster::Paste::controlV);
        latencies.push_back(since(start));
    }
    report(state, latencies);
}
BENCHMARK(BareWriteAndPaste)->Iterations(200)->Unit(benchmark::kMillisecond);

void SnapshotOfFourMebibytesByIncr(benchmark::State& state)
{
    if (!startServer(state))
        return;
    platform::X11Clipboard owner;
    platform::X11Clipboard reader;
    owner.write({ { "image/png", large(1 << 20, 'a') }, { "image/jpeg", large(1 << 20, 'b') },
        { "text/html", large(1 << 20, 'c') }, { "text/plain", large(1 << 20, 'd') } });
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        const auto snapshot = Clipboard::take(reader);
        latencies.push_back(since(start));
        if (!snapshot || snapshot->items().value(0).size() != 4)
            state.SkipWithError("the snapshot is incomplete");
    }
    state.SetBytesProcessed(state.iterations() * (4 << 20));
    report(state, latencies);
}
BENCHMARK(SnapshotOfFourMebibytesByIncr)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

// The reference: 4 MiB through the server in 256 KiB property writes and reads.
void ServerPropertyTransferAlone(benchmark::State& state)
{
    if (!startServer(state))
        return;
    Display* x = XOpenDisplay(nullptr);
    const Window window = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(x, "BENCH", False);
    const QByteArray chunk = large(256 << 10, 'e');
    std::vector<double> latencies;
    for (auto _ : state) {
        const auto start = Clock::now();
        for (int i = 0; i < 16; ++i) {
            XChangeProperty(x, window, property, XInternAtom(x, "STRING", False), 8, PropModeReplace,
                reinterpret_cast<const unsigned char*>(chunk.constData()), int(chunk.size()));
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* items = nullptr;
            XGetWindowProperty(
                x, window, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count, &after, &items);
            XFree(items);
        }
        latencies.push_back(since(start));
    }
    state.SetBytesProcessed(state.iterations() * (4 << 20));
    XCloseDisplay(x);
    report(state, latencies);
}
BENCHMARK(ServerPropertyTransferAlone)->Iterations(50)->UseRealTime()->Unit(benchmark::kMillisecond);

void SurroundingsOverFourThousandElements(benchmark::State& state)
{
    testing::FakeAccessibility tree;
    const auto window = tree.add(std::nullopt, testing::FakeAccessibility::Node().of(4242));
    const auto field = tree.add(window, QStringLiteral("the focused field"));
    for (int group = 0; group < 40; ++group) {
        const auto box = tree.add(window);
        for (int label = 0; label < 100; ++label)
            tree.add(box, QStringLiteral("%1").arg(label % 10));
    }
    tree.focus(field);
    std::vector<double> totals;
    for (auto _ : state) {
        const auto start = Clock::now();
        benchmark::DoNotOptimize(Surroundings::read(tree, 4242));
        totals.push_back(since(start));
    }
    std::sort(totals.begin(), totals.end());
    state.counters["per_element_us"] = totals[totals.size() / 2] * 1000 / Surroundings::budget;
    report(state, totals);
}
BENCHMARK(SurroundingsOverFourThousandElements)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    server.reset();
    display.reset();
    return 0;
}
