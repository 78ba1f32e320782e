// The built program in a GNOME session of the test's own (headless mutter
// with XWayland and GNOME's portal), started as the session starts it, when
// the user cancels the portal's consent dialog: the dialog keeps the focus
// from the program's own window (Escape on the user's keyboard reaches it),
// no second dialog comes, Settings is told what to do, and a take leaves its
// text on the clipboard, kept, with nothing pasted; and Settings' Ask Again
// shows the dialog once more, after which takes are pasted. Skips where GNOME
// is not installed.

#include "platform/clipboard/X11Clipboard.hpp"

#include "tests/support/AccessibilityTree.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/MutterKeyboard.hpp"
#include "tests/support/SessionProgram.hpp"
#include "tests/support/WaylandSession.hpp"

#include "store/Dataset.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QProcess>

#include <gtest/gtest.h>

#include <optional>
#include <string>

// Xlib's macros break Qt's headers: it comes last.
#include "app/tests/ProgramDesktop.hpp"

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

// Escape on the user's keyboard until the program says its dialog was cancelled.
void cancelTheDialog(SessionProgram& program)
{
    MutterKeyboard user;
    ASSERT_TRUE(waitUntil(
        [&] {
            user.press(XKB_KEY_Escape);
            return program.waitForError("was not allowed in the desktop's dialog", 500ms);
        },
        60s))
        << program.errors().right(3000).toStdString();
}

// A GNOME session with the portal's requests watched, and the program in it.
class SessionConsent : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto what = WaylandSession::missing(WaylandDesktop::gnome); !what.empty())
            GTEST_SKIP() << what;
        ASSERT_TRUE(session.start()) << session.error();
        requests.emplace();
    }

    // Starts the program with the session's environment and `extra`.
    void start(const QMap<QString, QString>& extra = {})
    {
        QProcessEnvironment environment = session.environment();
        for (auto it = extra.begin(); it != extra.end(); ++it)
            environment.insert(it.key(), it.value());
        ASSERT_EQ(program.start(environment), "") << program.errors().right(3000).toStdString();
    }

    WaylandSession session { WaylandDesktop::gnome };
    std::optional<PortalRequests> requests;
    SessionProgram program { QStringLiteral(" Hello there") };
};

TEST_F(SessionConsent, aCancelledDialogStandsAndTakesAreLeftOnTheClipboard)
{
    ASSERT_NO_FATAL_FAILURE(start());

    // The window waits behind the dialog, which keeps the focus: Escape
    // reaches the dialog only while it has it.
    const QByteArray waits = "the main window opens once the desktop's dialog is answered";
    const QByteArray opens = "the desktop's dialog was answered: the main window opens";
    EXPECT_TRUE(program.errors().contains(waits)) << program.errors().right(3000).toStdString();
    ASSERT_NO_FATAL_FAILURE(cancelTheDialog(program));
    const QByteArray refused = "was not allowed in the desktop's dialog";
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
    // The take is kept, as every take is, naming the terminal it was dictated into.
    EXPECT_TRUE(waitUntil([&] { return kept().filter(QStringLiteral("sample")).size() > 0; }, 30s))
        << kept().join(u' ').toStdString();
    veltrin::Dataset store(program.support());
    QList<std::shared_ptr<veltrin::Sample>> samples;
    EXPECT_TRUE(waitUntil([&] { return !(samples = store.page(std::nullopt)).isEmpty(); }, 30s));
    ASSERT_EQ(samples.size(), 1);
    EXPECT_EQ(samples.first()->appId(), QStringLiteral("xfce4-terminal"));

    // One session asked for, one dialog: none after the cancel, nor after the take.
    ASSERT_TRUE(requests->settled());
    EXPECT_EQ(requests->count("CreateSession"), 1);
    EXPECT_EQ(requests->count("Start"), 1);
    EXPECT_EQ(session.typedInTerminal(), ""); // nothing pasted
}

// Cancelled, then Ask Again on Settings' page, found through the
// accessibility bus and clicked: GNOME's dialog comes once more, and
// allowed, a take is pasted into the terminal.
TEST_F(SessionConsent, askAgainAfterACancelShowsTheDialogOnceMore)
{
    ASSERT_NO_FATAL_FAILURE(start({ { QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1") } }));
    ASSERT_NO_FATAL_FAILURE(cancelTheDialog(program));
    ASSERT_TRUE(program.waitForError("the desktop's dialog was answered: the main window opens", 30s));

    const QDBusConnection bus = QDBusConnection::connectToBus(
        veltrin::testing::atspi::accessibilityAddress(), QStringLiteral("veltrin-consent-accessibility"));
    ASSERT_TRUE(bus.isConnected());
    constexpr uint pageTabRole = 37; // ATSPI_ROLE_PAGE_TAB
    // Qt names a focusable element's actions "SetFocus" and "Press", in an order of its own.
    const auto press = [&](const veltrin::testing::atspi::Accessible& element) {
        const auto action = [&](const QString& method, const QVariantList& arguments) {
            return veltrin::testing::atspi::callAccessible(
                bus, element, QStringLiteral("org.a11y.atspi.Action"), method, arguments)
                .arguments()
                .value(0);
        };
        for (int index = 0;; ++index) {
            const QString name = action(QStringLiteral("GetName"), { index }).toString();
            if (name.isEmpty())
                return false;
            if (name.compare(u"press", Qt::CaseInsensitive) == 0)
                return action(QStringLiteral("DoAction"), { index }).toBool();
        }
    };
    const auto until = std::chrono::steady_clock::now() + 60s;
    ASSERT_TRUE(veltrin::testing::atspi::untilDone(bus, pageTabRole, QStringLiteral("Settings"), press, until))
        << "no Settings page to open";
    ASSERT_TRUE(requests->settled());
    ASSERT_EQ(requests->count("CreateSession"), 1);
    // A button of the page takes a click, not the bus's press: clicked on
    // XWayland, where the window is, at the place the bus gives it, until
    // the program asks the portal again (a click while the page still moves
    // may miss).
    const QProcessEnvironment environment = session.environment();
    veltrin::testing::EnvironmentVariable authority(
        "XAUTHORITY", environment.value(QStringLiteral("XAUTHORITY")).toUtf8());
    Display* x = XOpenDisplay(environment.value(QStringLiteral("DISPLAY")).toLatin1().constData());
    ASSERT_NE(x, nullptr);
    const auto click = [&](const veltrin::testing::atspi::Accessible& element) {
        const QDBusMessage reply = veltrin::testing::atspi::callAccessible(
            bus, element, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), { 0U }); // screen
        if (reply.type() != QDBusMessage::ReplyMessage)
            return false;
        const auto place = qvariant_cast<QDBusArgument>(reply.arguments().value(0));
        int left = 0, top = 0, width = 0, height = 0;
        place.beginStructure();
        place >> left >> top >> width >> height;
        place.endStructure();
        if (width <= 0 || height <= 0)
            return false;
        veltrin::testing::clickAt(x, left + width / 2, top + height / 2);
        return waitUntil([&] { return requests->settled() && requests->count("CreateSession") > 1; }, 2s);
    };
    ASSERT_TRUE(veltrin::testing::atspi::untilDone(
        bus, veltrin::testing::atspi::pushButtonRole, QStringLiteral("Ask Again"), click, until))
        << "Settings offers no Ask Again";
    XCloseDisplay(x);

    ASSERT_TRUE(session.allowRemoteDesktop()) << "no second dialog";
    ASSERT_TRUE(requests->settled());
    EXPECT_EQ(requests->count("CreateSession"), 2);
    ASSERT_TRUE(session.startTerminal()) << session.error();
    (void)program.take();
    EXPECT_TRUE(session.waitForTerminal("Hello there")) << session.typedInTerminal().toStdString();
}

} // namespace
