// Short takes back to back through the objects the composition root makes
// (with the achievement check and the front application's icon after each
// kept take), with the desktop around them busy: held takes, taps that cancel, locked
// takes ended by a press or cancelled, released at random moments; telemetry
// sent through the real service client to an address where nothing listens;
// the cue players; the clipboard (text, HTML and a picture, held by another
// client) and the paste into the application in front over the test's own X
// server and accessibility bus; two full terminals open beside it, now and
// then in front, whose screens the surroundings read walks. Meant to be run
// under the sanitizers (`make sanitize` runs 200 takes); VELTRIN_STRESS_TAKES
// sets the count, which the plain suite keeps small, and VELTRIN_STRESS_SEED
// the seed of the random choices.

#include "achievements/Achievements.hpp"
#include "core/AppEnvironment.hpp"
#include "core/Telemetry.hpp"
#include "core/TelemetryQueue.hpp"
#include "dictation/AudioFeed.hpp"
#include "dictation/Cue.hpp"
#include "dictation/TakeSwitch.hpp"
#include "dictation/tests/GrantedPermissions.hpp"
#include "dictation/tests/TakeParts.hpp"
#include "insights/AppIcons.hpp"
#include "insights/Tally.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/desktop/DesktopEntries.hpp"
#include "platform/dsp/Resampler.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/input/KeyEvent.hpp"
#include "platform/input/KeySource.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "service/API.hpp"
#include "service/Service.hpp"
#include "service/TelemetryPoster.hpp"
#include "service/tests/AccountTesting.hpp"
#include "speech/Parakeet.hpp"
#include "store/Dataset.hpp"
#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iomanip>
#include <random>
#include <sstream>

namespace veltrin {
namespace {

using namespace std::chrono_literals;
using testing::waitUntil;

constexpr quint8 rightControl = 105;
constexpr quint8 escape = 9;
// The most the virtual clock moves while a finished take is processed: past
// the paste's return of the clipboard, well short of the take switch's
// watchdog.
constexpr std::chrono::milliseconds endingClock = 10s;
static_assert(endingClock < TakeSwitch::patience / 2);

// The test's own X connection, playing the window manager: finds a process's
// top-level window and makes a window the active one with the input focus.
class Desk {
public:
    Desk()
        : m_xcb(xcb_connect(nullptr, nullptr))
    {
    }
    ~Desk() { xcb_disconnect(m_xcb); }
    Desk(const Desk&) = delete;
    Desk& operator=(const Desk&) = delete;

    std::optional<quint32> windowOf(qint64 pid)
    {
        const xcb_window_t root = this->root();
        auto* tree = xcb_query_tree_reply(m_xcb, xcb_query_tree(m_xcb, root), nullptr);
        if (!tree)
            return std::nullopt;
        std::optional<quint32> found;
        const xcb_window_t* children = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
            auto* property = xcb_get_property_reply(
                m_xcb, xcb_get_property(m_xcb, 0, children[i], atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 0, 1), nullptr);
            if (property && xcb_get_property_value_length(property) == 4
                && *static_cast<const quint32*>(xcb_get_property_value(property)) == quint32(pid))
                found = children[i];
            std::free(property);
        }
        std::free(tree);
        return found;
    }

    void activate(quint32 window)
    {
        const xcb_window_t root = this->root();
        xcb_change_property(
            m_xcb, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32, 1, &window);
        xcb_change_property(
            m_xcb, XCB_PROP_MODE_REPLACE, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
        xcb_set_input_focus(m_xcb, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr)); // round trip
    }

private:
    xcb_window_t root() { return xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data->root; }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_xcb, xcb_intern_atom(m_xcb, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return value;
    }

    xcb_connection_t* m_xcb;
};

// The command a terminal runs: its screen filled with numbers, and then left
// reading what is pasted into it, so nothing typed there runs.
const QString fillThenRead = QStringLiteral("seq 1 5000; exec cat >/dev/null");

// A terminal of the desktop's, running fillThenRead. `arguments` ask the
// program for it in its own terms.
class Terminal {
public:
    Terminal(const QString& program, const QStringList& arguments)
    {
        m_installed = !QStandardPaths::findExecutable(program).isEmpty();
        if (!m_installed)
            return;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(program, arguments);
        m_process.waitForStarted();
    }
    ~Terminal()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(10000);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    [[nodiscard]] bool installed() const { return m_installed; }
    [[nodiscard]] bool isRunning() const { return m_process.state() == QProcess::Running; }
    [[nodiscard]] qint64 pid() const { return m_process.processId(); }

private:
    bool m_installed = false;
    QProcess m_process;
};

int takeCount()
{
    bool ok = false;
    const int count = qEnvironmentVariableIntValue("VELTRIN_STRESS_TAKES", &ok);
    return ok && count > 0 ? count : 20;
}

QByteArray picture()
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

enum class Kind { hold, tap, lockThenPress, lockThenEscape };

TEST(TakeStress, ShortTakesBackToBackAllEndAndEveryFinishedOneIsKept)
{
    if (QGuiApplication::platformName() != QStringLiteral("xcb")
        || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
    // VELTRIN_STRESS_SEED repeats a run that failed (its trace names the seed).
    bool seeded = false;
    const auto given = unsigned(qEnvironmentVariable("VELTRIN_STRESS_SEED").toUInt(&seeded));
    const unsigned seed = seeded ? given : std::random_device {}();
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::mt19937 random(seed);
    const auto chance = [&](double p) { return std::bernoulli_distribution(p)(random); };

    testing::TemporaryHome home;
    testing::FakeClock clock;
    testing::UseFakeClock useClock { clock };
    const testing::TakeDevices devices;

    // The desktop: a text field in front, two full terminals beside it.
    Desk desk;
    testing::AccessibleApplication fixture;
    ASSERT_TRUE(fixture.started());
    // sakura takes its command as one line, split as a shell would.
    Terminal vte(QStringLiteral("sakura"), { QStringLiteral("-x"), QStringLiteral("sh -c '%1'").arg(fillThenRead) });
    Terminal xterm(QStringLiteral("xterm"),
        { QStringLiteral("-geometry"), QStringLiteral("120x50"), QStringLiteral("-e"), QStringLiteral("sh"),
            QStringLiteral("-c"), fillThenRead });
    std::vector<quint32> terminals;
    for (const Terminal* terminal : { &vte, &xterm }) {
        if (!terminal->installed())
            continue;
        std::optional<quint32> window;
        ASSERT_TRUE(terminal->isRunning() && waitUntil([&] {
            return (window = desk.windowOf(terminal->pid())).has_value();
        })) << "a terminal opened no window";
        terminals.push_back(*window);
    }
    const auto front = [&](bool terminal) {
        if (terminal && !terminals.empty()) {
            desk.activate(terminals[std::uniform_int_distribution<std::size_t>(0, terminals.size() - 1)(random)]);
            return;
        }
        desk.activate(fixture.window());
        fixture.command(QStringLiteral("focus line"));
    };
    front(false);
    // The user's clipboard, held by another client.
    platform::X11Clipboard user;
    ASSERT_TRUE(user.write(platform::ClipboardContents {
        { "text/plain", "the user's own" }, { "text/html", "<b>the user's own</b>" }, { "image/png", picture() } }));
    testing::XTestKeyboard keyboard;
    ASSERT_TRUE(keyboard.isConnected()) << "no XTest on the test's X server";
    keyboard.releaseAll();

    // Telemetry as the program sends it, to an address where nothing listens.
    const auto outbox = [] {
        Outbox::Environment env;
        env.folder = AppEnvironment::supportDirectory() + QStringLiteral("/telemetry");
        env.serviceVersion = QStringLiteral("1.0");
        env.osVersion = QStringLiteral("Linux");
        env.locale = [] { return QStringLiteral("en_GB"); };
        env.timeZone = [] { return QStringLiteral("Europe/London"); };
        env.defaults = &platform::Defaults::standard();
        env.keychain = &platform::Keychain::shared();
        env.deviceService = AppEnvironment::bundleID() + QStringLiteral(".device");
        env.clock = &platform::WallClock::shared();
        return env;
    };
    // Never destroyed, as the program's: a post under way may end after the test.
    auto* telemetryQueue = new TelemetryQueue(outbox);
    Telemetry::setShared(telemetryQueue);
    const struct Unset {
        ~Unset() { Telemetry::setShared(nullptr); }
    } unset;
    const Service service(QUrl(QStringLiteral("http://127.0.0.1:9")), std::make_shared<testing::MemoryTokenStore>(),
        platform::http::NetworkTransport::shared(), API::log(), platform::WallClock::shared());
    Telemetry::start(std::make_shared<TelemetryPoster>(service.client()));
    TelemetrySink& telemetry = Telemetry::standard();

    // The objects, in the composition root's order.
    testing::TestRouting routed(platform::Defaults::standard());
    Dataset dataset(AppEnvironment::supportDirectory());
    Achievements achievements(dataset.container(),
        [](const QString& file, const QString& silent, std::stop_token token) -> std::optional<Tally> {
            return Tally::read(file, silent, token);
        });
    const std::unique_ptr<platform::XdgDesktopEntries> desktopEntries = platform::XdgDesktopEntries::standard();
    AppIcons appIcons(*desktopEntries, AppIcons::cacheFolder());
    CueSounds cues(platform::Defaults::standard());
    // The capture devices are the test's own: nothing needs asking for.
    testing::GrantedPermissions permissions;
    testing::TakeParts parts({ routed, dataset, telemetry, [&cues](Cue cue) { cues.play(cue); }, permissions,
        home.path() + QStringLiteral("/parakeet") });
    ASSERT_TRUE(parts.keys.isWatching());
    // Every kept take runs one check and one preparation after its end; the
    // test ends only once they have.
    int checked = 0;
    int prepared = 0;
    parts.endOfTake.check = [&achievements, &checked](bool announcing) -> QCoro::Task<bool> {
        const bool earned = co_await achievements.check(announcing);
        ++checked;
        co_return earned;
    };
    parts.endOfTake.prepare = [&appIcons, &prepared](QList<QString> ids) -> QCoro::Task<> {
        co_await appIcons.prepare(std::move(ids));
        ++prepared;
    };
    Dictation& dictation = parts.dictation;
    Capture& camera = parts.camera;
    int finished = 0; // takes pasted and kept
    dictation.finished = [&](int, bool) { ++finished; };
    cues.preload();

    // What the shortcut monitor was last given and made of it, for the
    // message of a press that started no take.
    std::deque<std::string> keyEvents;
    const auto note = [&](std::string line) {
        keyEvents.push_back(std::move(line));
        if (keyEvents.size() > 16)
            keyEvents.pop_front();
    };
    QObject::connect(&parts.keys, &platform::KeySource::received, &parts.keys, [&](const platform::KeyEvent& event) {
        std::ostringstream out;
        out << std::fixed << std::setprecision(3) << event.timestamp << " s: "
            << (event.type == platform::KeyEvent::Type::keyDown        ? "down"
                       : event.type == platform::KeyEvent::Type::keyUp ? "up"
                                                                       : "flags")
            << " code " << (event.keyCode ? int(*event.keyCode) : -1) << " flags 0x" << std::hex << event.modifierFlags
            << (event.isRepeat ? " repeat" : "");
        note(out.str());
    });
    parts.hotkey.changed = [&note, changed = parts.hotkey.changed](Presses::Change change) {
        constexpr std::array<const char*, 4> names { "start", "finish", "cancel", "lock" };
        note(std::string("  made ") + names.at(std::size_t(change)));
        changed(change);
    };
    const auto state = [&](const char* what) {
        std::ostringstream out;
        out << std::fixed << std::setprecision(3) << what << " (recording " << camera.isRecording() << ", processing "
            << dictation.isProcessing() << ", locked " << parts.hotkey.isLocked() << ", clock "
            << std::chrono::duration<double>(clock.now()).count() << " s); the last key events:";
        for (const std::string& line : keyEvents)
            out << "\n  " << line;
        return out.str();
    };
    const auto noTake = [&] { return state("the press started no take"); };
    const auto heard = [&] { return camera.soundQueue().sync([&] { return camera.tracking().audio.size(); }); };
    constexpr qsizetype frame
        = Parakeet::frame * audioFeed::rate / platform::Resampler::outputRate * qsizetype(sizeof(qint16));
    // Each step of the virtual clock lets deadlines, sleeps and the clipboard's
    // return come due; the real time between is the machine's.
    const auto step = [&](std::chrono::milliseconds by) {
        clock.advance(by);
        QCoreApplication::processEvents();
    };
    const auto tap = [&] {
        keyboard.press(rightControl);
        step(50ms);
        keyboard.release(rightControl);
    };
    // A take's first press is taken once the take records; only then may the
    // clock move on, or a later press would count as the second of a tap.
    const auto startingTap = [&] {
        keyboard.press(rightControl);
        const bool started = waitUntil([&] { return camera.isRecording(); }, 30s);
        step(50ms);
        keyboard.release(rightControl);
        return started;
    };

    const int count = takeCount();
    for (int take = 0; take < count; ++take) {
        SCOPED_TRACE(::testing::Message() << "take " << take);
        front(chance(0.3));
        ASSERT_TRUE(waitUntil([&] { return !dictation.isProcessing(); }, 60s)) << "the last take never ended";
        step(1s);
        const auto kind = Kind(std::uniform_int_distribution<int>(0, 3)(random));
        const qsizetype sound = std::uniform_int_distribution<qsizetype>(0, 3 * frame)(random);
        const auto held = std::chrono::milliseconds(std::uniform_int_distribution<int>(300, 1500)(random));
        if (kind == Kind::hold) {
            keyboard.press(rightControl);
            ASSERT_TRUE(waitUntil([&] { return camera.isRecording(); }, 30s)) << noTake();
            const qsizetype start = heard();
            waitUntil([&] { return heard() - start >= sound; }, 5s);
            step(held);
            keyboard.release(rightControl);
        } else if (kind == Kind::tap) {
            ASSERT_TRUE(startingTap()) << noTake();
        } else {
            ASSERT_TRUE(startingTap()) << noTake();
            step(100ms);
            tap();
            waitUntil([&] { return parts.hotkey.isLocked(); }, 5s);
            const qsizetype start = heard();
            waitUntil([&] { return heard() - start >= sound; }, 5s);
            step(held);
            if (parts.hotkey.isLocked()) {
                if (kind == Kind::lockThenPress) {
                    tap();
                } else {
                    keyboard.press(escape);
                    keyboard.release(escape);
                }
            }
        }
        // Whatever the presses made of it, the take ends: a tap's wait runs
        // out, a lock is ended by a press, and the paste's clipboard comes back.
        // While a take records (the taps here may start one more, when one
        // reaches the shortcut after the take it was meant to end), the clock
        // moves at every turn, so its waits run out. Once it only processes,
        // the clock moves at most `endingClock` in all: the rest of the end
        // is real work, which on a slow machine (a sanitizer build) takes more
        // turns of this loop, and a clock moved at every turn would pass the
        // take switch's watchdog and give up a take that is still going (its
        // late paste then lands in the next take's press).
        auto processing = 0ms;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (parts.hotkey.isLocked())
                    tap();
                if (camera.isRecording()) {
                    step(100ms);
                } else if (processing < endingClock) {
                    step(100ms);
                    processing += 100ms;
                } else {
                    QCoreApplication::processEvents();
                }
                return !camera.isRecording() && !dictation.isProcessing();
            },
            60s))
            << state("the take did not end");
    }
    keyboard.releaseAll();
    // The terminals still run their command: what was pasted into them ran
    // nothing that ended it.
    for (const Terminal* terminal : { &vte, &xterm })
        EXPECT_TRUE(!terminal->installed() || terminal->isRunning()) << "a terminal closed";
    // Every take's end has run to its end, its store, its achievement check
    // and its application's icon included, before the objects go.
    ASSERT_TRUE(waitUntil(
        [&] {
            return !dictation.isProcessing() && parts.endOfTake.isSettled() && checked == dictation.kept()
                && prepared == dictation.kept();
        },
        60s))
        << "the ends of the takes never settled: " << checked << " checked and " << prepared << " prepared of "
        << dictation.kept() << " kept";

    // Every take the end kept has its folder, and no folder is left marked.
    const auto folders = [&] { return QDir(dataset.samples()).entryList(QDir::Dirs | QDir::NoDotAndDotDot); };
    EXPECT_EQ(folders().size(), dictation.kept());
    EXPECT_EQ(finished, dictation.kept()) << "a kept take was not reported finished";
    for (const QString& folder : folders())
        EXPECT_FALSE(
            QFileInfo::exists(dataset.samples() + QLatin1Char('/') + folder + QStringLiteral("/keeping.partial")))
            << folder.toStdString();
}

} // namespace
} // namespace veltrin
