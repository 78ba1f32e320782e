// A take's text typed as keysyms through the desktop portal's remote desktop
// keyboard, for desktops that offer neither data control nor a virtual
// keyboard (GNOME), on a KDE Plasma session (KWin, whose portal grants the
// keyboard without a dialog) and a GNOME session (mutter, its dialog allowed
// over the accessibility bus) of the bench's own, each into a native GTK
// terminal, in milliseconds to the text arrived whole:
// (a) 2,000 characters typed through keysyms (the target: within 1 s);
// (b) the same 2,000 characters through the paste path that carries any text
//     whole: on KDE data control, on GNOME XWayland's clipboard, with the
//     portal's paste chord;
// and the bare D-Bus round trip to the portal, 2,000 of them (one per
// character: the fewest awaited calls that type a text in order), as the
// reference of the same run, beside as many round trips to the bus alone
// (bus_ms).
// Runs on a private session bus of its own (it restarts itself under
// dbus-run-session).
//
// What it showed: the portal serves its calls on threads of its own, so
// keysyms sent without awaiting each answer arrived out of order ("HEOLWRD!
// L@<" for "Hello, World! (42)"). Awaiting each press and each release took
// 2.5 s on GNOME and 1.9 s on KDE beside 1.6 s for 4,000 bare round trips.
// A plain key's release sent beside the next key's press leaves about one
// awaited round per character (2,146 for these 2,000): 1.3-1.6 s on both,
// beside 0.9-1.0 s for 2,000 bare round trips and 0.4 s for as many to the
// bus alone, on a machine under load (load average 8-16 on 15 cores). What
// is left is the round trips: Qt D-Bus's hops to its own thread and back cost
// about 0.13 ms a round (libdbus on the calling thread typed the same text in
// 1.46 s where Qt took 1.75 s), and the portal's keyboard calls about 0.3 ms
// more a round than its properties, for the threads it serves them on and
// the call it forwards to its back end.
// Typing within 1 s asks for round trips under 0.45 ms: on another machine
// (load average 2 on 15 cores) the text arrived in 0.80-0.95 s on both
// desktops, beside 0.36-0.39 s for the bare round trips and 0.15 s for the
// bus alone. GNOME pastes through
// XWayland's clipboard: the paste carries every character and arrived in
// 5-13 ms (p50), while typing drops every character the layout lacks; typing
// serves only where no clipboard can be written.

#include "bench/KeyLatency.hpp"
#include "platform/clipboard/DataControlClipboard.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/input/KeySession.hpp"
#include "platform/input/PortalKeyPoster.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "tests/support/DesktopKeyboard.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/PrivateDesktop.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

namespace {

using namespace veltrin;
using namespace std::chrono_literals;
using bench::Clock;
using bench::since;
using testing::PrivateDesktop;

constexpr int characters = 2000;

// 2,000 characters that the US layout types: capitals, digits and punctuation included.
QByteArray layoutText()
{
    const QByteArray sentence = "The quick brown fox, 42 of them, jumps over the lazy dog (twice!); ";
    QByteArray text;
    while (text.size() < characters)
        text += sentence;
    return text.left(characters);
}

// A desktop session with the portal's keyboard granted and the recorder in front.
struct Session {
    explicit Session(PrivateDesktop::Desktop kind)
        : desktop(kind)
    {
        if (const auto missing = PrivateDesktop::missing(kind); !missing.empty()) {
            error = missing;
            return;
        }
        if (!desktop.start() || !desktop.startRecorder()) {
            error = desktop.error();
            return;
        }
        wayland.emplace("WAYLAND_DISPLAY", desktop.socket());
        keys = std::make_unique<platform::PortalKeyPoster>(
            platform::KeySession::offeredPortals()[platform::KeySession::remoteDesktop], keychain);
        error = testing::readyIntoRecorder(desktop, *keys);
    }

    PrivateDesktop desktop;
    platform::MemoryKeychain keychain;
    std::optional<testing::EnvironmentVariable> wayland;
    std::unique_ptr<platform::PortalKeyPoster> keys;
    std::string error;
};

// Waits until the recorder holds `expected` after `start`; the milliseconds, or none.
std::optional<double> arrived(const Session& session, const QByteArray& expected, Clock::time_point start)
{
    if (!session.desktop.waitForRecorded(expected, 20s))
        return std::nullopt;
    return since(start);
}

void typeKeysyms(benchmark::State& state, PrivateDesktop::Desktop desktop)
{
    Session session(desktop);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    const QByteArray text = layoutText();
    const QString typed = QString::fromUtf8(text);
    std::vector<double> latencies;
    for (auto _ : state) {
        session.desktop.clearRecorded();
        const auto start = Clock::now();
        if (!session.keys->type(typed)) {
            state.SkipWithError("the portal typed nothing");
            return;
        }
        const auto took = arrived(session, text, start);
        if (!took) {
            state.SkipWithError("the typed text did not arrive whole");
            return;
        }
        latencies.push_back(*took);
    }
    bench::report(state, latencies);
}

void pasteWhole(benchmark::State& state, PrivateDesktop::Desktop desktop)
{
    Session session(desktop);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    std::optional<testing::EnvironmentVariable> authority;
    std::unique_ptr<platform::SystemClipboard> clipboard;
    if (desktop == PrivateDesktop::Desktop::kde) {
        clipboard = std::make_unique<platform::DataControlClipboard>(
            platform::DataControlClipboard::Selection::clipboard, session.desktop.socket());
    } else {
        authority.emplace("XAUTHORITY", session.desktop.x11Authority());
        clipboard = std::make_unique<platform::X11Clipboard>(
            platform::X11Clipboard::Selection::clipboard, session.desktop.x11Display());
    }
    const QByteArray text = layoutText();
    std::vector<double> latencies;
    for (auto _ : state) {
        session.desktop.clearRecorded();
        const auto start = Clock::now();
        if (!clipboard->write({ { "UTF8_STRING", text }, { "text/plain;charset=utf-8", text } })
            || !session.keys->paste(platform::KeyPoster::Paste::controlShiftV)) {
            state.SkipWithError("the paste was not posted");
            return;
        }
        const auto took = arrived(session, text, start);
        if (!took) {
            state.SkipWithError("the pasted text did not arrive whole");
            return;
        }
        latencies.push_back(*took);
    }
    bench::report(state, latencies);
}

// The reference: one bare round trip to the portal per character typed, and
// as many to the bus itself (its median).
void portalRoundTrips(benchmark::State& state, PrivateDesktop::Desktop desktop)
{
    Session session(desktop);
    if (!session.error.empty()) {
        state.SkipWithError(session.error.c_str());
        return;
    }
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({ QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("version") });
    const QDBusMessage busAlone = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetId"));
    std::vector<double> latencies;
    std::vector<double> bus;
    for (auto _ : state) {
        auto start = Clock::now();
        for (int call = 0; call < characters; ++call)
            (void)QDBusConnection::sessionBus().call(get, QDBus::Block, 5000);
        latencies.push_back(since(start));
        state.PauseTiming();
        start = Clock::now();
        for (int call = 0; call < characters; ++call)
            (void)QDBusConnection::sessionBus().call(busAlone, QDBus::Block, 5000);
        bus.push_back(since(start));
        state.ResumeTiming();
    }
    bench::report(state, latencies);
    std::sort(bus.begin(), bus.end());
    state.counters["bus_ms"] = bus[bus.size() / 2];
}

// GNOME first: its accessibility bus is the session's own, and a KDE session
// before it would leave one the session bus started in its place.
void TypedKeysymsArrivedOnGnome(benchmark::State& state)
{
    typeKeysyms(state, PrivateDesktop::Desktop::gnome);
}
BENCHMARK(TypedKeysymsArrivedOnGnome)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void PastedArrivedOnGnome(benchmark::State& state)
{
    pasteWhole(state, PrivateDesktop::Desktop::gnome);
}
BENCHMARK(PastedArrivedOnGnome)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void PortalRoundTripsOnGnome(benchmark::State& state)
{
    portalRoundTrips(state, PrivateDesktop::Desktop::gnome);
}
BENCHMARK(PortalRoundTripsOnGnome)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void TypedKeysymsArrivedOnKde(benchmark::State& state)
{
    typeKeysyms(state, PrivateDesktop::Desktop::kde);
}
BENCHMARK(TypedKeysymsArrivedOnKde)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void PastedArrivedOnKde(benchmark::State& state)
{
    pasteWhole(state, PrivateDesktop::Desktop::kde);
}
BENCHMARK(PastedArrivedOnKde)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

void PortalRoundTripsOnKde(benchmark::State& state)
{
    portalRoundTrips(state, PrivateDesktop::Desktop::kde);
}
BENCHMARK(PortalRoundTripsOnKde)->Iterations(10)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The desktops' portals go on a session bus of the run's own, never the user's.
    if (!qEnvironmentVariableIsSet("VELTRIN_BENCH_PRIVATE_BUS")) {
        qputenv("VELTRIN_BENCH_PRIVATE_BUS", "1");
        std::vector<char*> arguments { const_cast<char*>("dbus-run-session"), const_cast<char*>("--") };
        arguments.insert(arguments.end(), argv, argv + argc);
        arguments.push_back(nullptr);
        execvp("dbus-run-session", arguments.data());
        std::perror("dbus-run-session");
        return 1;
    }
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
