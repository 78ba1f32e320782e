// The built program's whole take in a Wayland session of the test's own, as
// a user's session starts it (WaylandSession.hpp, SessionProgram.hpp): on
// headless sway with XWayland, KWin without a screen with the KDE portal, and
// headless mutter with the GNOME portal, the program chooses its own back
// ends, the shortcut is held on a keyboard, the microphone plays, and the
// take's text must arrive in the native terminal and the native editor in
// front, on the first take after the start and on later ones, none waiting
// for XWayland's selection. Skips where a desktop is not installed.

#include "store/Dataset.hpp"
#include "tests/support/EditorTakes.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/SessionProgram.hpp"
#include "tests/support/WaylandSession.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>

namespace {

using namespace std::chrono_literals;
using veltrin::testing::SessionProgram;
using veltrin::testing::WaylandDesktop;
using veltrin::testing::WaylandSession;

class SessionTake : public ::testing::TestWithParam<WaylandDesktop> {
protected:
    void SetUp() override
    {
        if (const auto what = WaylandSession::missing(GetParam()); !what.empty())
            GTEST_SKIP() << what;
        ASSERT_TRUE(session.start()) << session.error();
        const std::string failed = program.start(session.environment());
        ASSERT_EQ(failed, "") << program.errors().right(3000).toStdString();
        if (GetParam() == WaylandDesktop::gnome) {
            ASSERT_TRUE(session.allowRemoteDesktop()) << "the consent dialog took no answer";
            // The main window waits for the dialog, then opens with the focus:
            // the terminal comes after it, as a user's click would.
            ASSERT_TRUE(program.waitForError("the desktop's dialog was answered"));
        }
    }

    WaylandSession session { GetParam() };
    SessionProgram program { QStringLiteral(" Hello there") };
};

// Two takes into the terminal, then two into the editor opened after it:
// each arrives whole. The terminal echoes nothing, so no text stands before
// its cursor and the second take follows the first directly; in the editor
// the second take is a new sentence after the first.
TEST_P(SessionTake, arrivesInTheTerminalAndTheEditorFromTheFirstTakeOn)
{
    ASSERT_TRUE(session.startTerminal()) << session.error();
    (void)program.take();
    EXPECT_TRUE(session.waitForTerminal("Hello there")) << session.typedInTerminal().toStdString();
    (void)program.take();
    EXPECT_TRUE(session.waitForTerminal("Hello thereHello there")) << session.typedInTerminal().toStdString();

    ASSERT_TRUE(session.startEditor()) << session.error();
    veltrin::testing::expectTwoTakesInTheEditor(session, program);
    // No take waited for XWayland, which no native application pastes from.
    EXPECT_FALSE(program.errors().contains("got no new owner")) << program.errors().right(3000).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, SessionTake,
    ::testing::Values(WaylandDesktop::sway, WaylandDesktop::kde, WaylandDesktop::gnome),
    [](const auto& info) { return std::string(veltrin::testing::nameOf(info.param)); });

// A session of the test's own with the program started in it.
class InSession : public ::testing::Test {
protected:
    // Starts a session of `desktop` and the program in it; with
    // `windowsOnXWayland`, its windows on XWayland, as the program puts them
    // in a session that sets no platform.
    void begin(WaylandDesktop desktop, bool windowsOnXWayland = false)
    {
        session.emplace(desktop);
        ASSERT_TRUE(session->start()) << session->error();
        QProcessEnvironment environment = session->environment();
        if (windowsOnXWayland)
            environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
        ASSERT_EQ(program.start(environment), "") << program.errors().right(3000).toStdString();
    }

    std::optional<WaylandSession> session;
    SessionProgram program { QStringLiteral(" Hello there") };
};

class SessionLoss : public InSession { };
class SessionClipboard : public InSession { };

// The take's folder holds its audio and its record names it and its words;
// waits for the record, which the program writes at the take's end.
void expectOneTakeKept(SessionProgram& program, const QString& words)
{
    const QDir samples(program.support() + QStringLiteral("/samples"));
    veltrin::Dataset store(program.support());
    QList<std::shared_ptr<veltrin::Sample>> kept;
    (void)veltrin::testing::waitUntil(
        [&] {
            kept = store.page(std::nullopt);
            return !kept.isEmpty() || program.process().state() == QProcess::NotRunning;
        },
        60s);
    const QStringList folders = samples.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(folders.size(), 1) << program.errors().right(3000).toStdString();
    EXPECT_GT(QFileInfo(samples.filePath(folders.first()) + QStringLiteral("/audio.wav")).size(), 44);
    ASSERT_EQ(kept.size(), 1) << program.errors().right(3000).toStdString();
    EXPECT_EQ(kept.first()->folder(), folders.first());
    EXPECT_TRUE(kept.first()->output().contains(words)) << kept.first()->output().toStdString();
}

// wl-copy (`input` on its standard input) or wl-paste in the session; what it wrote out.
QByteArray clipboardTool(WaylandSession& session, const QString& name, const QByteArray& input = {})
{
    QProcessEnvironment clients = session.environment();
    clients.remove(QStringLiteral("DISPLAY"));
    QProcess process;
    process.setProcessEnvironment(clients);
    process.start(
        name, name == QLatin1String("wl-paste") ? QStringList { QStringLiteral("--no-newline") } : QStringList {});
    process.write(input);
    process.closeWriteChannel();
    (void)process.waitForFinished(30000);
    return process.readAllStandardOutput();
}

// Kills the desktop portal and its KDE back end, and waits until the program tells they went.
void killThePortal(SessionProgram& program)
{
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    for (const char* name : { "org.freedesktop.portal.Desktop", "org.freedesktop.impl.portal.desktop.kde" }) {
        const auto pid = bus->servicePid(QString::fromLatin1(name));
        if (pid.isValid() && pid.value() > 0)
            ::kill(pid_t(pid.value()), SIGKILL);
    }
    ASSERT_TRUE(program.waitForError("The desktop portal left the session bus."))
        << program.errors().right(3000).toStdString();
}

// The desktop portal killed mid-take on KDE Plasma (the keys come from the
// keyboards; the portal posts the paste): the release ends the take as ever,
// and it is kept with its audio, its text left on the clipboard ("Copied")
// where no paste can be posted.
TEST_F(SessionLoss, thePortalKilledMidTakeLeavesTheTakeInTheStoreWithItsAudio)
{
    if (const auto what = WaylandSession::missing(WaylandDesktop::kde); !what.empty())
        GTEST_SKIP() << what;
    ASSERT_NO_FATAL_FAILURE(begin(WaylandDesktop::kde));
    program.holdShortcut(true);
    ASSERT_TRUE(program.waitForError("the shortcut went down\n")) << program.errors().right(3000).toStdString();
    // The user speaks (the length of the input, not a wait for the program)
    // and the portal goes 0.7 s into the hold.
    QThread::msleep(700);
    ASSERT_NO_FATAL_FAILURE(killThePortal(program));
    QThread::msleep(600);
    program.holdShortcut(false);
    ASSERT_NO_FATAL_FAILURE(expectOneTakeKept(program, QStringLiteral("Hello there")));
}

// After the KDE portal went, nothing posts the paste: the next take's text is
// left on the clipboard, and until then the clipboard holds the user's text,
// never nothing.
TEST_F(SessionClipboard, afterThePortalWentATakesTextIsLeftOnAClipboardNeverEmpty)
{
    if (const auto what = WaylandSession::missing(WaylandDesktop::kde); !what.empty())
        GTEST_SKIP() << what;
    ASSERT_NO_FATAL_FAILURE(begin(WaylandDesktop::kde));
    const QByteArray users = "the user's own café €";
    (void)clipboardTool(*session, QStringLiteral("wl-copy"), users);
    ASSERT_NO_FATAL_FAILURE(killThePortal(program));
    EXPECT_TRUE(program.waitForError("dictated text is left on the clipboard until it returns"))
        << program.errors().right(3000).toStdString();
    (void)program.take();
    veltrin::Dataset store(program.support());
    QByteArrayList read;
    EXPECT_TRUE(veltrin::testing::waitUntil(
        [&] {
            read.append(clipboardTool(*session, QStringLiteral("wl-paste")));
            return read.last().contains("Hello there") && !store.page(std::nullopt).isEmpty();
        },
        60s))
        << "the take's text was not left on the clipboard: " << read.join('|').toStdString();
    for (const QByteArray& text : std::as_const(read))
        EXPECT_TRUE(text == users || text.contains("Hello there")) << read.join('|').toStdString();
}

// The user's clipboard across a take on sway and after the program ends: at
// every read it holds the user's text or the take's, never nothing, and once
// the take is pasted the user's text comes back and stays after a log-out.
TEST_F(SessionClipboard, holdsTheUsersTextOrTheTakesAtEveryReadAndOutlivesTheProgram)
{
    if (const auto what = WaylandSession::missing(WaylandDesktop::sway); !what.empty())
        GTEST_SKIP() << what;
    ASSERT_NO_FATAL_FAILURE(begin(WaylandDesktop::sway));
    const QByteArray users = "the user's own café €";
    (void)clipboardTool(*session, QStringLiteral("wl-copy"), users);
    const auto paste = [&] { return clipboardTool(*session, QStringLiteral("wl-paste")); };
    ASSERT_EQ(paste(), users);
    ASSERT_TRUE(session->startTerminal()) << session->error();
    (void)program.take();
    QByteArrayList read;
    bool pasted = false;
    EXPECT_TRUE(veltrin::testing::waitUntil(
        [&] {
            read.append(paste());
            pasted = pasted || session->typedInTerminal().contains("Hello there");
            return pasted && read.last() == users;
        },
        60s))
        << "the user's text did not come back: " << read.join('|').toStdString();
    for (const QByteArray& text : std::as_const(read))
        EXPECT_TRUE(text == users || text.contains("Hello there")) << read.join('|').toStdString();
    program.stop();
    EXPECT_EQ(paste(), users);
}

// The compositor killed mid-take, the shortcut still held: the XWayland that
// shows the program's windows goes with it, and the program ends the take as
// a release does, keeps it with its audio, and only then ends.
TEST_F(SessionLoss, theCompositorKilledMidTakeLeavesTheTakeInTheStoreWithItsAudio)
{
    if (const auto what = WaylandSession::missing(WaylandDesktop::sway); !what.empty())
        GTEST_SKIP() << what;
    ASSERT_NO_FATAL_FAILURE(begin(WaylandDesktop::sway, true));
    program.holdShortcut(true);
    ASSERT_TRUE(program.waitForError("the shortcut went down\n")) << program.errors().right(3000).toStdString();
    // The user speaks (the length of the input, not a wait for the program).
    QThread::msleep(600);
    ASSERT_EQ(::kill(pid_t(session->compositorId()), SIGKILL), 0);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return program.process().state() == QProcess::NotRunning; }, 30s))
        << "the program runs on";
    EXPECT_FALSE(program.errors().contains("Quit after")) << program.errors().right(3000).toStdString();

    expectOneTakeKept(program, QStringLiteral("Hello there"));
}

} // namespace
