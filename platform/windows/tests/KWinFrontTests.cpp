// The window KWin has activated, as the script of ours tells it, in a KDE
// Plasma session of the test's own (kwin_wayland --virtual on the test's
// private session bus) with two native windows: a GTK terminal and a GTK
// editor; the script's file leaves the temporary folder once it runs.

#include "platform/windows/KWinFront.hpp"
#include "platform/windows/tests/TerminalEntry.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/PrivateDesktop.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

using testing::PrivateDesktop;
using testing::waitUntil;

bool scriptLoaded()
{
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
        QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"));
    call.setArguments({ QStringLiteral("veltrin-active-window-%1").arg(QCoreApplication::applicationPid()) });
    const QDBusReply<bool> reply = QDBusConnection::sessionBus().call(call);
    return reply.isValid() && reply.value();
}

TEST(KWinFront, FollowsTheActivatedWindowAndHearsOnlyKWin)
{
    if (const auto missing = PrivateDesktop::missing(PrivateDesktop::Desktop::kde); !missing.empty())
        GTEST_SKIP() << missing;
    PrivateDesktop desktop(PrivateDesktop::Desktop::kde);
    ASSERT_TRUE(desktop.start()) << desktop.error();
    const TerminalEntry entries(QStringLiteral("xfce4-terminal"));
    ASSERT_TRUE(entries.written());
    const QString folder = entries.folder();

    {
        const QTemporaryDir temporary;
        const testing::EnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
        KWinFront front(QDBusConnection::sessionBus(), { folder });
        // The script reports at once: no window yet.
        ASSERT_TRUE(waitUntil([&] { return front.current().told; })) << front.failure().toStdString();
        EXPECT_EQ(front.current().front, std::nullopt);
        EXPECT_TRUE(scriptLoaded());
        // KWin has read the script's file, which the program would leave behind at its end.
        EXPECT_EQ(QDir(temporary.path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString(), "");

        ASSERT_TRUE(desktop.startRecorder()) << desktop.error();
        const FrontApplication terminal { std::nullopt, QStringLiteral("xfce4-terminal"), true };
        EXPECT_TRUE(waitUntil([&] { return front.current().front == terminal; }));

        QProcess editor;
        editor.setProcessEnvironment(desktop.environment());
        editor.setStandardOutputFile(QProcess::nullDevice());
        editor.setStandardErrorFile(QProcess::nullDevice());
        editor.start(QStringLiteral("mousepad"), { QStringLiteral("--disable-server") });
        EXPECT_TRUE(waitUntil([&] {
            const auto now = front.current().front;
            return now && now->id != terminal.id && !now->id.isEmpty() && !now->terminal;
        })) << (front.current().front ? front.current().front->id.toStdString() : "none");

        // Another program of the session cannot make it believe another window.
        QDBusConnection liar
            = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("veltrin-liar"));
        const CompositorFront before = front.current();
        liar.send(
            QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), QString(KWinFront::objectPath),
                QStringLiteral("app.veltrin.ActiveWindow"), QStringLiteral("Activated"))
            << QStringLiteral("org.example.Liar") << QString());
        // Messages of one sender arrive in order: once this answer is in,
        // the call before it has been handed on, and drained here.
        (void)liar.call(QDBusMessage::createMethodCall(QDBusConnection::sessionBus().baseService(), QStringLiteral("/"),
            QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
        testing::drainEvents();
        EXPECT_EQ(front.current().front, before.front);
        QDBusConnection::disconnectFromBus(QStringLiteral("veltrin-liar"));

        editor.terminate();
        editor.waitForFinished(5000);
    }
    EXPECT_FALSE(scriptLoaded()) << "the script stayed in KWin";
}

// Without KWin on the bus, it says why, tells nothing and leaves no file behind.
TEST(KWinFront, WithoutKWinTellsNothing)
{
    if (!QDBusConnection::sessionBus().isConnected())
        GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
    const QTemporaryDir temporary;
    const testing::EnvironmentVariable tmpdir("TMPDIR", QFile::encodeName(temporary.path()));
    KWinFront front(QDBusConnection::sessionBus(), {});
    EXPECT_TRUE(waitUntil([&] { return !front.failure().isEmpty(); }));
    EXPECT_FALSE(front.current().told);
    EXPECT_EQ(QDir(temporary.path()).entryList(QDir::Files | QDir::Hidden).join(u' ').toStdString(), "");
}

} // namespace
} // namespace veltrin::platform
