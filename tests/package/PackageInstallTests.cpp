// The Debian package unpacked with `dpkg-deb -x` into a temporary root (the
// machine's own root is never touched), and the program started from there
// on a desktop of its own: an X server (Xvfb), a tray host (trayer) and a
// private session bus with a throwaway keyring, in a fresh home. It must show
// its window and its tray icon, quit with Ctrl+Q and status 0, and, being a
// system install, leave the desktop's entry, icons and link handler to the
// package: nothing of them in the home. Skips when a tool is not installed.

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Xlib's macros (None, Bool, Status) break the headers above: it comes last.
#include "app/tests/ProgramDesktop.hpp"

namespace {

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

        ASSERT_EQ(desktop.start(home.path()), "");
    }

    void TearDown() override { veltrin::testing::stop(program); }

    QTemporaryDir root;
    QTemporaryDir home;
    veltrin::testing::TrayDesktop desktop;
    QProcess program;
};

TEST_F(Package, startsFromItsUnpackedRootWithItsWindowAndTrayAndLeavesTheDesktopEntryToThePackage)
{
    const QString bundle = root.path() + QStringLiteral("/opt/Veltrin.app");
    ASSERT_TRUE(QFileInfo(bundle + QStringLiteral("/Contents/bin/Veltrin")).isExecutable());
    // Through with-test-keyring.sh (as CTest runs it) the program shares the
    // wrapper's bus and its unlocked throwaway keyring.
    program.setProcessEnvironment(desktop.environment);
    program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program.start(bundle + QStringLiteral("/Contents/bin/Veltrin"), QStringList {});
    ASSERT_TRUE(program.waitForStarted());

    const auto shown = desktop.shown();
    ASSERT_TRUE(shown.window && shown.icon)
        << "window " << shown.window.has_value() << ", tray icon " << shown.icon.has_value();
    ASSERT_TRUE(desktop.quitByControlQ(program, shown.window->id)) << "Ctrl+Q did not quit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);

    // The program has ended, and with it the desktop registration it waits
    // for as it ends: whatever it wrote is on the disk now.
    const QString data = desktop.environment.value(QStringLiteral("XDG_DATA_HOME"));
    const QString configuration = desktop.environment.value(QStringLiteral("XDG_CONFIG_HOME"));
    EXPECT_EQ(filesBelow(data + QStringLiteral("/applications")), QStringList {});
    EXPECT_EQ(filesBelow(data + QStringLiteral("/icons")), QStringList {});
    EXPECT_FALSE(QFileInfo::exists(configuration + QStringLiteral("/mimeapps.list")));
}

} // namespace
