#include "platform/input/PosterChoice.hpp"
#include "platform/permissions/DesktopPermissionSystem.hpp"
#include "platform/windows/XcbWindowSystem.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/PrivateSway.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace veltrin::platform {
namespace {

using testing::EnvironmentVariable;

class DesktopPermissions : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (qgetenv("VELTRIN_TEST_PRIVATE_BUS") != "1")
            GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
        if (!testing::PrivateXServer::isInstalled())
            GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(m_server.start()) << m_server.error();
        platform::WindowSystem::setShared(&m_windows);
    }

    void TearDown() override { platform::WindowSystem::setShared(nullptr); }

    testing::PrivateXServer m_server;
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
        EnvironmentVariable display("DISPLAY", QByteArray());
        EXPECT_FALSE(desktop.isGranted(Permission::accessibility)) << "no display, no XTEST";
    }
    EnvironmentVariable display("DISPLAY", m_server.display());
    EXPECT_TRUE(desktop.isGranted(Permission::accessibility));
}

// Accessibility is the trust that the paste keys reach the application in
// front. In a Wayland session the X server is XWayland, whose XTest reaches
// only X11 windows: there the session's own key poster answers.
struct TrustCase {
    const char* name;
    bool xtest; // the X server (XWayland in a Wayland session) has XTEST
    bool wayland; // a Wayland session
    bool virtualKeyboard; // its compositor offers one (a headless sway)
    bool granted;
};

void PrintTo(const TrustCase& trust, std::ostream* out)
{
    *out << trust.name;
}

class AccessibilityTrust : public ::testing::TestWithParam<TrustCase> { };

TEST_P(AccessibilityTrust, MeansThePasteKeysReachTheApplicationInFront)
{
    const TrustCase& trust = GetParam();
    if (qgetenv("VELTRIN_TEST_PRIVATE_BUS") != "1")
        GTEST_SKIP() << "needs the private session bus of its CTest wrapper";
    if (!testing::PrivateXServer::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    testing::PrivateSway sway;
    if (trust.virtualKeyboard) {
        if (const auto missing = testing::PrivateSway::missing(); !missing.empty())
            GTEST_SKIP() << missing;
        ASSERT_TRUE(sway.start()) << sway.error();
    }
    testing::PrivateXServer server;
    ASSERT_TRUE(server.start(trust.xtest ? QStringList() : QStringList { QStringLiteral("XTEST") })) << server.error();
    const EnvironmentVariable display("DISPLAY", server.display());
    const EnvironmentVariable wayland("WAYLAND_DISPLAY", trust.virtualKeyboard ? sway.socket() : QByteArray());
    XcbWindowSystem windows;
    WindowSystem::setShared(&windows);
    ASSERT_TRUE(accessibilityBusStarted());

    PostingSession session;
    session.wayland = trust.wayland;
    session.x11 = true;
    if (trust.virtualKeyboard)
        session.compositor = probeWayland(sway.socket());
    const auto poster = choosePoster(session);
    DesktopPermissionSystem desktop(keysReach(*poster, session));
    EXPECT_EQ(desktop.isGranted(Permission::accessibility), trust.granted) << poster->failure().toStdString();
    // Only the desktop lifts a Wayland poster's refusal, and the poster says how;
    // on X11 the program's own guide may still help.
    const QString refusal = trust.wayland && !trust.granted ? poster->failure() : QString();
    EXPECT_EQ(desktop.desktopRefusal(Permission::accessibility), refusal);
    EXPECT_TRUE(!trust.wayland || trust.granted || !refusal.isEmpty());
    WindowSystem::setShared(nullptr);
}

INSTANTIATE_TEST_SUITE_P(Sessions, AccessibilityTrust,
    ::testing::Values(TrustCase { "x11WithXTest", true, false, false, true },
        TrustCase { "x11WithoutXTest", false, false, false, false },
        // XWayland's XTest would read as granted though no key reaches a native window.
        TrustCase { "waylandWhereNothingPosts", true, true, false, false },
        TrustCase { "waylandWithAVirtualKeyboard", false, true, true, true }),
    [](const ::testing::TestParamInfo<TrustCase>& trust) { return trust.param.name; });

TEST_F(DesktopPermissions, MicrophoneIsGrantedWhileASoundServerListens)
{
    QTemporaryDir runtime;
    ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    EnvironmentVariable variable("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    ASSERT_TRUE(QDir(runtime.path()).mkdir(QStringLiteral("pulse")));
    QFile socket(runtime.filePath(QStringLiteral("pulse/native")));
    ASSERT_TRUE(socket.open(QIODevice::WriteOnly));
    socket.close();
    EXPECT_TRUE(desktop.isGranted(Permission::microphone));
}

// A kind of device the computer lacks can never be allowed, so it does not
// hold the user back; a device that is there but does not open does.
TEST(DesktopDevices, AKindWithNoDeviceCountsAsGranted)
{
    struct Case {
        const char* name;
        std::vector<const char*> files; // opens, but is no capture device
        std::vector<const char*> broken; // there, but does not open
        bool camera;
        bool microphone;
    };
    const QList<Case> cases {
        { "nothing at all", {}, {}, true, true },
        { "a camera node that does not open", {}, { "video0" }, false, true },
        { "a video node that captures nothing", { "video0" }, {}, true, true },
        { "one refusing node beside one that is no camera", { "video1" }, { "video0" }, false, true },
        { "a capture node that does not open", {}, { "snd/pcmC0D0c" }, true, false },
        { "a capture node that opens", { "snd/pcmC0D0c" }, {}, true, true },
        { "playback only", {}, { "snd/pcmC0D0p" }, true, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir devices;
        QTemporaryDir runtime; // no sound server listens here
        ASSERT_TRUE(QFile::setPermissions(runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        EnvironmentVariable variable("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
        ASSERT_TRUE(QDir(devices.path()).mkdir(QStringLiteral("snd")));
        for (const char* name : c.files) {
            QFile file(devices.filePath(QString::fromLatin1(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // A link to nothing is listed but never opens, even for root.
        for (const char* name : c.broken)
            ASSERT_TRUE(
                QFile::link(devices.filePath(QStringLiteral("gone")), devices.filePath(QString::fromLatin1(name))));

        DesktopPermissionSystem desktop({}, devices.path());
        EXPECT_EQ(desktop.isGranted(Permission::camera), c.camera);
        EXPECT_EQ(desktop.isGranted(Permission::microphone), c.microphone);
    }
}

TEST(DesktopSettingsApplication, IsKnownByItsProgramName)
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("systemsettings"));
    ASSERT_TRUE(QFile::copy(QStandardPaths::findExecutable(QStringLiteral("sleep")), program));
    QProcess settings;
    settings.start(program, { QStringLiteral("30") });
    ASSERT_TRUE(settings.waitForStarted());

    DesktopPermissionSystem desktop;
    EXPECT_TRUE(desktop.isSettingsApplication(settings.processId()));
    EXPECT_FALSE(desktop.isSettingsApplication(QCoreApplication::applicationPid()));
    EXPECT_FALSE(desktop.isSettingsApplication(0));
    EXPECT_FALSE(desktop.isSettingsApplication(-1));
    settings.kill();
    settings.waitForFinished();
    EXPECT_FALSE(desktop.isSettingsApplication(settings.processId()));
}

} // namespace
} // namespace veltrin::platform
