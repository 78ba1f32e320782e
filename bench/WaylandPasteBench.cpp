// A take's paste in a Wayland session, on a headless sway of the bench's own:
// (a) Cursor.insert of 100 characters to the text arrived in a native
//     terminal (foot), through data control and the virtual keyboard;
// (b) the same insert to its chord posted, and, as the reference in the
//     same run, the X11 path's insert to its XTest chord posted on a private
//     Xvfb.
// Latencies are reported as p50 and p99 in milliseconds.

#include "bench/KeyLatency.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/tests/FakeAccessibility.hpp"
#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/input/VirtualKeyboardPoster.hpp"
#include "platform/input/XTestKeyPoster.hpp"
#include "tests/support/CountingClipboard.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/PrivateSway.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

namespace {

using namespace veltrin;
using veltrin::Cursor;
using namespace std::chrono_literals;
using bench::Clock;
using bench::report;

// 100 characters, two outside ASCII.
const QString hundred = QStringLiteral("Dictated into a native window: the café at 5 € opens at nine, and the "
                                       "team meets there today! Thanks");

// Waits until `condition` holds; false when it still does not after a bound.
bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = Clock::now() + 5s;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(100us);
    }
    return true;
}

// Puts the user's own text on the clipboard through `user` and starts a
// take into `front`, as the user would before speaking; answers once the
// cursor has seen the new owner and its snapshot of it is taken.
bool holdOverUsersClipboard(Cursor& cursor, platform::SystemClipboard& user, testing::CountingClipboard& clipboard,
    const platform::FrontApplication& front)
{
    const qint64 before = clipboard.change();
    (void)user.write({ { "text/plain", "the user's own" } });
    if (!waitFor([&] { return clipboard.change() != before; }))
        return false;
    const int reads = clipboard.reads;
    cursor.hold(front);
    return waitFor([&] { return clipboard.reads > reads; });
}

// Keys that note when the paste has been posted.
class TimedKeys final : public platform::KeyPoster {
public:
    explicit TimedKeys(std::unique_ptr<platform::KeyPoster> keys)
        : m_keys(std::move(keys))
    {
    }
    bool canPost() override { return m_keys->canPost(); }
    bool paste(Paste keys) override
    {
        const bool posted = m_keys->paste(keys);
        pastedAt = Clock::now();
        return posted;
    }
    bool pressReturn() override { return m_keys->pressReturn(); }

    Clock::time_point pastedAt;

private:
    std::unique_ptr<platform::KeyPoster> m_keys;
};

QCoro::Task<> insert(Cursor& cursor, const QString& text, bool& done)
{
    co_await cursor.insert(text, std::nullopt, [](const std::function<void()>& step) {
        step();
        return true;
    });
    done = true;
}

// Runs one insert on the main queue and waits for it to end.
void runInsert(Cursor& cursor, const QString& text)
{
    bool done = false;
    platform::spawn(platform::MainQueue::shared(), [&](std::stop_token) { return insert(cursor, text, done); });
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

struct Sway {
    Sway()
    {
        if (const auto missing = testing::PrivateSway::missing(); !missing.empty())
            error = missing;
        else if (!session.start() || !session.startRecorder())
            error = session.error();
    }

    testing::PrivateSway session;
    std::string error;
};

Sway& sway()
{
    static Sway shared;
    return shared;
}

// The paste's path on sway: `arrived` measures to the text in the terminal,
// else to the chord posted.
void pasteOnSway(benchmark::State& state, bool arrived)
{
    Sway& world = sway();
    if (!world.error.empty()) {
        state.SkipWithError(world.error.c_str());
        return;
    }
    const QByteArray socket = world.session.socket();
    platform::DataControlClipboard user(platform::DataControlClipboard::Selection::clipboard, socket);
    // The two selections share one connection, as the session's do.
    const auto connection = platform::DataControlClipboard::connection(socket);
    platform::DataControlClipboard cursorsClipboard(platform::DataControlClipboard::Selection::clipboard, connection);
    testing::CountingClipboard clipboard(cursorsClipboard);
    platform::DataControlClipboard primary(platform::DataControlClipboard::Selection::primary, connection);
    TimedKeys keys(std::make_unique<platform::VirtualKeyboardPoster>(socket));
    testing::FakeAccessibility tree;
    platform::SerialQueue work(QStringLiteral("cursor.paste"));
    const platform::FrontApplication foot { std::nullopt, QStringLiteral("foot"), true };
    Cursor cursor(Cursor::Seams { clipboard, primary, keys, tree, [foot] { return foot; }, [] { return true; } }, work);
    const QByteArray expected = hundred.toUtf8();
    std::vector<double> latencies;
    for (auto _ : state) {
        state.PauseTiming();
        world.session.clearRecorded();
        // The snapshot is ready long before a take ends.
        if (!holdOverUsersClipboard(cursor, user, clipboard, foot)) {
            state.SkipWithError("the cursor took no snapshot of the user's clipboard");
            return;
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        runInsert(cursor, hundred);
        if (!arrived) {
            latencies.push_back(std::chrono::duration<double, std::milli>(keys.pastedAt - start).count());
            continue;
        }
        const auto deadline = start + 5s;
        QByteArray got;
        while ((got = world.session.recorded()) != expected && Clock::now() < deadline)
            std::this_thread::sleep_for(100us);
        if (got != expected) {
            state.SkipWithError("the text did not arrive whole");
            return;
        }
        latencies.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    report(state, latencies);
}

void InsertToTextArrivedOnSway(benchmark::State& state)
{
    pasteOnSway(state, true);
}
BENCHMARK(InsertToTextArrivedOnSway)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

void InsertToPastePostedOnSway(benchmark::State& state)
{
    pasteOnSway(state, false);
}
BENCHMARK(InsertToPastePostedOnSway)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

// The reference: the X11 path's insert to its chord posted, on a private Xvfb.
void InsertToPastePostedOnX11(benchmark::State& state)
{
    testing::PrivateXServer server;
    if (!server.start()) {
        state.SkipWithError(server.error().c_str());
        return;
    }
    testing::EnvironmentVariable display("DISPLAY", server.display());
    platform::X11Clipboard user;
    platform::X11Clipboard cursorsClipboard;
    testing::CountingClipboard clipboard(cursorsClipboard);
    platform::X11Clipboard primary(platform::X11Clipboard::Selection::primary);
    TimedKeys keys(std::make_unique<platform::XTestKeyPoster>());
    testing::FakeAccessibility tree;
    platform::SerialQueue work(QStringLiteral("cursor.paste"));
    const platform::FrontApplication sakura { std::nullopt, QStringLiteral("sakura"), true };
    Cursor cursor(
        Cursor::Seams { clipboard, primary, keys, tree, [sakura] { return sakura; }, [] { return true; } }, work);
    std::vector<double> latencies;
    for (auto _ : state) {
        state.PauseTiming();
        if (!holdOverUsersClipboard(cursor, user, clipboard, sakura)) {
            state.SkipWithError("the cursor took no snapshot of the user's clipboard");
            return;
        }
        state.ResumeTiming();
        const auto start = Clock::now();
        runInsert(cursor, hundred);
        latencies.push_back(std::chrono::duration<double, std::milli>(keys.pastedAt - start).count());
    }
    report(state, latencies);
}
BENCHMARK(InsertToPastePostedOnX11)->Iterations(200)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
