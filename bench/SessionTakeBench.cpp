// The built program's whole take, from the release of the shortcut to the
// text arrived in a native GTK terminal (xfce4-terminal), in a desktop of the
// bench's own as a user's session starts it (tests/support/WaylandSession.hpp,
// SessionProgram.hpp): headless sway with XWayland, KWin without a screen
// with XWayland and the KDE portal, headless mutter with the GNOME portal,
// and, as the reference in the same run, an X11 desktop (Xvfb with openbox)
// into the same terminal. Each desktop gets a fresh start of
// the program: "first_ms" is its first take after the start, p50/p99/max
// the later ones. Beside them, for a user outside the input group (the
// keyboards refused, the shortcut seen only through XWayland), takes into an
// xterm on sway's XWayland, with the same program's takes into an xterm on
// the X11 desktop as their reference. Runs itself again under
// with-test-keyring.sh (a private session bus and keyring) when started
// without it.

#include "bench/KeyLatency.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/SessionProgram.hpp"
#include "tests/support/WaylandSession.hpp"

#include <QCoreApplication>
#include <QProcessEnvironment>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include <unistd.h>

// Xlib's macros break Qt's headers: it comes last.
#include "app/tests/ProgramDesktop.hpp"

namespace {

using namespace std::chrono_literals;
using veltrin::bench::report;
using veltrin::testing::SessionProgram;
using veltrin::testing::WaylandDesktop;
using veltrin::testing::WaylandSession;

constexpr int laterTakes = 20;

// Waits until the program's main window is mapped on the session's XWayland.
bool mainWindowOpened(const WaylandSession& session)
{
    const QProcessEnvironment environment = session.environment();
    const QByteArray name = environment.value(QStringLiteral("DISPLAY")).toLatin1();
    qputenv("XAUTHORITY", environment.value(QStringLiteral("XAUTHORITY")).toLocal8Bit());
    Display* x = XOpenDisplay(name.constData());
    if (!x)
        return false;
    XSetErrorHandler(veltrin::testing::ignoreGoneWindows);
    const bool mapped = veltrin::testing::waitUntil(
        [&] { return !veltrin::testing::programWindows(x).empty(); }, std::chrono::seconds(60));
    XCloseDisplay(x);
    return mapped;
}

void takeIntoTheTerminal(benchmark::State& state, WaylandDesktop desktop,
    WaylandSession::Terminal terminal = WaylandSession::Terminal::gtk, bool keyboardsRefused = false)
{
    if (const auto what = WaylandSession::missing(desktop); !what.empty()) {
        state.SkipWithError(what.c_str());
        return;
    }
    for (auto _ : state) {
        WaylandSession session(desktop);
        if (!session.start()) {
            state.SkipWithError(session.error().c_str());
            return;
        }
        SessionProgram program(QStringLiteral(" Hello there"));
        if (keyboardsRefused)
            program.refuseKeyboards();
        if (const std::string failed = program.start(session.environment()); !failed.empty()) {
            state.SkipWithError(failed.c_str());
            return;
        }
        // The main window waits for the dialog, then opens (on XWayland)
        // with the focus: the terminal comes after it.
        if (desktop == WaylandDesktop::gnome
            && !(session.allowRemoteDesktop() && program.waitForError("the desktop's dialog was answered")
                && mainWindowOpened(session))) {
            state.SkipWithError("the consent dialog took no answer, or the main window did not open");
            return;
        }
        if (!session.startTerminal(terminal)) {
            state.SkipWithError(session.error().c_str());
            return;
        }
        std::vector<double> later;
        for (int take = 0; take <= laterTakes; ++take) {
            session.clearTerminal();
            const auto released = program.take();
            // Where the text before the caret cannot be read (xterm's), a
            // take gains a space before it.
            const QByteArray expected = terminal == WaylandSession::Terminal::xterm ? " Hello there" : "Hello there";
            const bool arrived = veltrin::testing::waitUntil(
                [&] { return session.typedInTerminal().trimmed() == "Hello there"; }, 30s);
            if (!arrived || session.typedInTerminal().count("Hello there") != 1
                || !session.typedInTerminal().startsWith(expected)) {
                const std::string typed
                    = "a take's text did not arrive whole: \"" + session.typedInTerminal().toStdString() + "\"";
                state.SkipWithError(typed.c_str());
                return;
            }
            const double took
                = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - released).count();
            if (take == 0)
                state.counters["first_ms"] = took;
            else
                later.push_back(took);
        }
        report(state, later);
    }
}

void BM_TakeIntoTheTerminalOnSway(benchmark::State& state)
{
    takeIntoTheTerminal(state, WaylandDesktop::sway);
}
void BM_TakeIntoTheTerminalOnKWin(benchmark::State& state)
{
    takeIntoTheTerminal(state, WaylandDesktop::kde);
}
void BM_TakeIntoTheTerminalOnMutter(benchmark::State& state)
{
    takeIntoTheTerminal(state, WaylandDesktop::gnome);
}
void BM_TakeIntoTheTerminalOnX11(benchmark::State& state)
{
    takeIntoTheTerminal(state, WaylandDesktop::x11);
}

void BM_TakeIntoXtermOnX11(benchmark::State& state)
{
    takeIntoTheTerminal(state, WaylandDesktop::x11, WaylandSession::Terminal::xterm);
}
void BM_TakeIntoXtermOnSwayWithoutTheInputGroup(benchmark::State& state)
{
    takeIntoTheTerminal(state, WaylandDesktop::sway, WaylandSession::Terminal::xterm, true);
}

BENCHMARK(BM_TakeIntoTheTerminalOnX11)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TakeIntoXtermOnX11)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TakeIntoXtermOnSwayWithoutTheInputGroup)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TakeIntoTheTerminalOnSway)->Iterations(1)->Unit(benchmark::kSecond);
BENCHMARK(BM_TakeIntoTheTerminalOnMutter)->Iterations(1)->Unit(benchmark::kSecond);
// After mutter: a KDE session leaves behind on the session bus an
// accessibility bus launcher that one of its clients activated, whose bus
// lived in that session's runtime folder, and a GNOME session after it finds
// no accessibility bus.
BENCHMARK(BM_TakeIntoTheTerminalOnKWin)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    if (qgetenv("VELTRIN_TEST_KEYRING") != "private") {
        std::vector<char*> again { const_cast<char*>("sh"), const_cast<char*>(VELTRIN_KEYRING_WRAPPER) };
        again.insert(again.end(), argv, argv + argc);
        again.push_back(nullptr);
        execvp("sh", again.data());
        return 1;
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
