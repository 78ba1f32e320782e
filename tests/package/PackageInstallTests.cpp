// The Debian package unpacked with `dpkg-deb -x` into a temporary root (the
// machine's own root is never touched), and the program started from there
// on a desktop of its own: an X server (Xvfb), a tray host (trayer) and a
// private session bus with a throwaway keyring, in a fresh home. It must show
// its window and its tray icon, quit with Ctrl+Q and status 0, and, being a
// system install, leave the desktop's entry, icons and link handler to the
// package: nothing of them in the home. Skips when a tool is not installed.

#include "tests/support/EventLoop.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>

// Xlib's macros (None, Bool, Status) break the headers above: it comes last.
#include "app/tests/ProgramDesktop.hpp"

namespace {

using namespace std::chrono_literals;
using veltrin::testing::ProgramWindow;
using veltrin::testing::waitUntil;

// The one package the suite's package_build made.
QString builtPackage()
{
    const QStringList found = QDir(QStringLiteral(VELTRIN_PACKAGE_FOLDER))
                                  .entryList({ QStringLiteral("veltrin_*.deb") }, QDir::Files, QDir::Name);
    return found.size() == 1 ? QStringLiteral(VELTRIN_PACKAGE_FOLDER "/") + found.first() : QString();
}

// Every file below `folder`, relative to it.
QStringList filesBelow(const QString& folder)
{
    QStringList files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(QDir(folder).relativeFilePath(it.next()));
    return files;
}

class Package : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : { "Xvfb", "trayer", "dbus-run-session", "dpkg-deb" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed; the package's desktop test needs it";
        }
        ASSERT_TRUE(root.isValid() && home.isValid());
        const QString package = builtPackage();
        ASSERT_FALSE(package.isEmpty()) << "no single package in " VELTRIN_PACKAGE_FOLDER;
        QProcess unpacking;
        unpacking.setProcessChannelMode(QProcess::ForwardedChannels);
        unpacking.start(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), package, root.path() });
        ASSERT_TRUE(unpacking.waitForFinished(120000));
        ASSERT_EQ(unpacking.exitCode(), 0) << "dpkg-deb -x " << package.toStdString();

        ASSERT_TRUE(server.start()) << server.error();
        display = XOpenDisplay(server.display().constData());
        ASSERT_TRUE(display);
        XSetErrorHandler(&veltrin::testing::ignoreGoneWindows);
        environment = veltrin::testing::programEnvironment(home.path(), QString::fromLatin1(server.display()));
        tray.setProcessEnvironment(environment);
        tray.start(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                QStringLiteral("200"), QStringLiteral("--height"), QStringLiteral("24") });
        ASSERT_TRUE(tray.waitForStarted());
        const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
        ASSERT_TRUE(waitUntil([&] { return XGetSelectionOwner(display, selection) != None; }, 20s))
            << "trayer did not take the tray";
    }

    void TearDown() override
    {
        // Xlib ends the process when its server goes away under an open display.
        if (display)
            XCloseDisplay(std::exchange(display, nullptr));
        for (QProcess* process : { &program, &tray })
            veltrin::testing::stop(*process);
    }

    // The program's window (topLevel) or its tray icon.
    std::optional<ProgramWindow> find(bool topLevel)
    {
        XSync(display, False);
        for (const ProgramWindow& window : veltrin::testing::programWindows(display)) {
            if (window.topLevel == topLevel && (topLevel ? window.width >= 600 : window.width <= 64))
                return window;
        }
        return std::nullopt;
    }

    QTemporaryDir root;
    QTemporaryDir home;
    veltrin::testing::PrivateXServer server;
    Display* display = nullptr;
    QProcessEnvironment environment;
    QProcess tray;
    QProcess program;
};

TEST_F(Package, startsFromItsUnpackedRootWithItsWindowAndTrayAndLeavesTheDesktopEntryToThePackage)
{
    const QString bundle = root.path() + QStringLiteral("/opt/Veltrin.app");
    ASSERT_TRUE(QFileInfo(bundle + QStringLiteral("/Contents/bin/Veltrin")).isExecutable());
    // Through with-test-keyring.sh (as CTest runs it) the program shares the
    // wrapper's bus and its unlocked throwaway keyring.
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(bundle + QStringLiteral("/Contents/bin/Veltrin"), QStringList {});
    ASSERT_TRUE(program.waitForStarted());

    std::optional<ProgramWindow> window;
    std::optional<ProgramWindow> icon;
    ASSERT_TRUE(waitUntil(
        [&] {
            window = find(true);
            icon = find(false);
            return window && icon;
        },
        30s))
        << "window " << window.has_value() << ", tray icon " << icon.has_value();

    // As a window manager gives a new window the focus; the program sees the
    // focus before the keys, which the server sends after it.
    XSetInputFocus(display, window->id, RevertToParent, CurrentTime);
    veltrin::testing::pressControlAnd(display, XK_q);
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20s)) << "Ctrl+Q did not quit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // The program has ended, and with it the desktop registration it waits
    // for as it ends: whatever it wrote is on the disk now.
    const QString data = environment.value(QStringLiteral("XDG_DATA_HOME"));
    const QString configuration = environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    EXPECT_EQ(filesBelow(data + QStringLiteral("/applications")), QStringList {});
    EXPECT_EQ(filesBelow(data + QStringLiteral("/icons")), QStringList {});
    EXPECT_FALSE(QFileInfo::exists(configuration + QStringLiteral("/mimeapps.list")));
}

} // namespace
