/*
 * Runs the desktop permission system against services outside the process: a session bus and an
 * Xvfb server for accessibility, a file in a runtime directory for the microphone. The fixture
 * starts the server, learns its display and installs the XCB window system as the shared one. Each
 * test then points environment variables at what the check should find, through a guard that
 * restores them at the end of its scope.
 */
#include "app/permissions/DesktopPermissionSystem.hpp"
#include "platform/windows/XcbWindowSystem.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// Sets an environment variable for a scope and puts the old value back.
class Environment {
public:
    Environment(const char* name, const QByteArray& value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
        , m_old(qgetenv(name))
    {
        // A null array unsets the variable, while an empty but non-null one sets it to the empty
        // text.
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~Environment()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Kept as a bare pointer and used again in the destructor, so the name must outlive the
    // object, as a string literal does.
    const char* m_name;
    // Tells a variable that was unset from one that was set but empty; m_old alone could look the
    // same for both.
    bool m_had;
    QByteArray m_old;
};

class DesktopPermissions : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qgetenv("VELTRIN_TEST_PRIVATE_BUS") != "1")
            GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            GTEST_SKIP() << "Xvfb is not installed";
        m_server.start(xvfb,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        ASSERT_TRUE(m_server.waitForStarted());
        // The number may arrive in pieces, so output is gathered up to the newline; ten seconds
        // without any ends the wait.
        while (!m_display.contains('\n') && m_server.waitForReadyRead(10000))
            m_display += m_server.readAllStandardOutput();
        ASSERT_TRUE(m_display.contains('\n')) << "Xvfb did not report its display";
        // The output "99\n" becomes ":99", the form DISPLAY takes.
        m_display = ':' + m_display.trimmed();
        platform::WindowSystem::setShared(&m_windows);
    }

    void TearDown() override
    {
        platform::WindowSystem::setShared(nullptr);
        // GoogleTest calls TearDown after a skipped or failed SetUp too, when no server may be
        // running.
        if (m_server.state() != QProcess::NotRunning) {
            m_server.terminate();
            m_server.waitForFinished();
        }
    }

    QProcess m_server;
    QByteArray m_display;
    platform::XcbWindowSystem m_windows;
    DesktopPermissionSystem desktop;
};

// The accessibility bus is started on demand, which under load can take
// longer than the permission check waits for its answer; asked here first with
// no such hurry, the check then finds it running.
bool accessibilityBusStarted()
{
    const QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"),
        QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusReply<QString> address = QDBusConnection::sessionBus().call(call, QDBus::Block, 120000);
    return address.isValid();
}

TEST_F(DesktopPermissions, AccessibilityNeedsTheBusAndXTest)
{
    ASSERT_TRUE(accessibilityBusStarted());
    {
        // The inner scope restores DISPLAY before the next guard saves it. One desktop object
        // answers both times, so its answer has to follow the variable.
        Environment display("DISPLAY", QByteArray());
        EXPECT_FALSE(desktop.isGranted(Permission::accessibility)) << "no display, no XTEST";
    }
    Environment display("DISPLAY", m_display);
    EXPECT_TRUE(desktop.isGranted(Permission::accessibility));
}

TEST_F(DesktopPermissions, MicrophoneIsGrantedWhileASoundServerListens)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    Environment variable("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("pulse")));
    QFile socket(runtime.filePath(QStringLiteral("pulse/native")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    EXPECT_TRUE(desktop.isGranted(Permission::microphone));
}

} // namespace
} // namespace veltrin
