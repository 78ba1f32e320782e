// The built program in a GNOME session of the test's own (headless mutter
// with XWayland and GNOME's portal), started as the session starts it, when
// the user cancels the portal's consent dialog: the dialog keeps the focus
// from the program's own window (Escape on the user's keyboard reaches it),
// no second dialog comes, Settings is told what to do, and a take leaves its
// text on the clipboard, kept, with nothing pasted. Skips where GNOME is not
// installed.

#include "platform/clipboard/X11Clipboard.hpp"

#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/MutterKeyboard.hpp"
#include "tests/support/SessionProgram.hpp"
#include "tests/support/WaylandSession.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using veltrin::testing::MutterKeyboard;
using veltrin::testing::SessionProgram;
using veltrin::testing::waitUntil;
using veltrin::testing::WaylandDesktop;
using veltrin::testing::WaylandSession;

const QString marker = QStringLiteral("org.veltrin.TestMarker");

// The program's requests to the portal's remote desktop, as the session bus
// carries them (dbus-monitor), each a new session and so a new dialog.
// settled() makes a call that passes the monitor too and waits until it is
// printed: every request sent before it is printed by then.
class PortalRequests {
public:
    PortalRequests()
    {
        m_monitor.setProcessChannelMode(QProcess::SeparateChannels);
        m_monitor.start(QStringLiteral("dbus-monitor"),
            { QStringLiteral("--session"),
                QStringLiteral("type='method_call',interface='org.freedesktop.portal.RemoteDesktop'"),
                QStringLiteral("type='method_call',member='GetNameOwner',arg0='%1'").arg(marker) });
        (void)m_monitor.waitForStarted();
        (void)settled(); // the monitor's rules are in place
    }
    ~PortalRequests()
    {
        m_monitor.terminate();
        m_monitor.waitForFinished(5000);
    }
    PortalRequests(const PortalRequests&) = delete;
    PortalRequests& operator=(const PortalRequests&) = delete;

    [[nodiscard]] bool settled()
    {
        const qsizetype before = m_printed.count(marker.toUtf8());
        return waitUntil(
            [&] {
                QDBusMessage ask = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                    QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
                    QStringLiteral("GetNameOwner"));
                ask << marker;
                (void)QDBusConnection::sessionBus().call(ask);
                return waitUntil(
                    [&] {
                        m_printed += m_monitor.readAllStandardOutput();
                        return m_printed.count(marker.toUtf8()) > before;
                    },
                    500ms);
            },
            10s);
    }
    [[nodiscard]] qsizetype count(const char* member) const
    {
        return m_printed.count(QByteArray("member=") + member + '\n');
    }

private:
    QProcess m_monitor;
    QByteArray m_printed;
};

TEST(SessionConsent, aCancelledDialogStandsAndTakesAreLeftOnTheClipboard)
{
    if (const auto what = WaylandSession::missing(WaylandDesktop::gnome); !what.empty())
        GTEST_SKIP() << what;
    WaylandSession session { WaylandDesktop::gnome };
    ASSERT_TRUE(session.start()) << session.error();
    PortalRequests requests;
    SessionProgram program { QStringLiteral(" Hello there") };
    ASSERT_EQ(program.start(session.environment()), "") << program.errors().right(3000).toStdString();

    // The window waits behind the dialog, which keeps the focus: Escape
    // reaches the dialog only while it has it.
    const QByteArray waits = "the main window opens once the desktop's dialog is answered";
    const QByteArray opens = "the desktop's dialog was answered: the main window opens";
    EXPECT_TRUE(program.errors().contains(waits)) << program.errors().right(3000).toStdString();
    MutterKeyboard user;
    const QByteArray refused = "was not allowed in the desktop's dialog";
    ASSERT_TRUE(waitUntil(
        [&] {
            user.press(XKB_KEY_Escape);
            return program.waitForError(refused, 500ms);
        },
        60s))
        << program.errors().right(3000).toStdString();
    // Settings offers to ask again.
    EXPECT_TRUE(program.errors().contains("choose Ask Again in Settings"))
        << program.errors().right(3000).toStdString();
    EXPECT_TRUE(program.waitForError(opens, 30s));
    EXPECT_LT(program.errors().indexOf(refused), program.errors().indexOf(opens));

    // What the program keeps: a take's recording goes in the samples folder.
    const auto kept = [&] {
        QStringList files;
        QDirIterator it(program.support(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next().mid(program.support().size());
        return files;
    };
    ASSERT_TRUE(kept().filter(QStringLiteral("sample")).isEmpty()) << kept().join(u' ').toStdString();
    ASSERT_TRUE(session.startTerminal()) << session.error();
    (void)program.take();
    const QProcessEnvironment environment = session.environment();
    veltrin::testing::EnvironmentVariable authority(
        "XAUTHORITY", environment.value(QStringLiteral("XAUTHORITY")).toUtf8());
    veltrin::platform::X11Clipboard clipboard(environment.value(QStringLiteral("DISPLAY")).toUtf8());
    const auto text = [&] {
        const auto contents = clipboard.read([] { return false; });
        for (const auto& entry : contents.value_or(veltrin::platform::ClipboardContents {}))
            if (entry.type == "UTF8_STRING")
                return entry.data;
        return QByteArray();
    };
    EXPECT_TRUE(waitUntil([&] { return text() == "Hello there"; }, 30s)) << text().toStdString();
    // The take is kept, as every take is.
    EXPECT_TRUE(waitUntil([&] { return kept().filter(QStringLiteral("sample")).size() > 0; }, 30s))
        << kept().join(u' ').toStdString();

    // One session asked for, one dialog: none after the cancel, nor after the take.
    ASSERT_TRUE(requests.settled());
    EXPECT_EQ(requests.count("CreateSession"), 1);
    EXPECT_EQ(requests.count("Start"), 1);
    EXPECT_EQ(session.typedInTerminal(), ""); // nothing pasted
}

} // namespace
