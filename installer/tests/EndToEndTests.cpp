// The built installer, run as a program against fixture bundles. The machine's
// disk images and /opt must not be touched, so the run happens in a private
// user and mount namespace (unshare -rm): a tmpfs there is the mounted disk
// image, a fixture folder stands in for /sys/block, and /opt is a folder of
// the test. Where namespaces are not allowed the test is skipped.

#include "installer/tests/InstallerTesting.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/desktop/DesktopRegistration.hpp"
#include "tests/support/EventLoop.hpp"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

const QString imageFile = QStringLiteral("Veltrin-7K9M2P4Q-t_aabbccddeeff00112233445566778899.dmg");

// Mounts the image, fakes its loop device, and runs the installer from it.
// $1 is the test's folder; the installer is started from inside the mount.
const char* namespaceScript = R"sh(
set -eu
t="$1"
mount -t tmpfs image "$t/mnt"
cp -a "$t/image/installer.app" "$t/mnt/"
mkdir -p "$t/sys/loop0/loop"
mountpoint -d "$t/mnt" > "$t/sys/loop0/dev"
printf '%s\n' "$t/Downloads/$2" > "$t/sys/loop0/loop/backing_file"
mount --bind "$t/sys" /sys/block
mount --bind "$t/opt" /opt
exec "$t/mnt/installer.app/Contents/bin/installer"
)sh";

bool namespacesWork()
{
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty())
        return false;
    QProcess probe;
    probe.start(unshare,
        { QStringLiteral("-rm"), QStringLiteral("mount"), QStringLiteral("-t"), QStringLiteral("tmpfs"),
            QStringLiteral("probe"), QStringLiteral("/opt") });
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

TEST(BuiltInstaller, installsFromItsImageHandsOverAndStartsTheApplication)
{
    if (!namespacesWork())
        GTEST_SKIP() << "unshare -rm is not allowed here; the built installer needs a private mount namespace";

    QTemporaryDir dir;
    const QString t = dir.path();
    const QString bundle = t + QStringLiteral("/image/installer.app");
    testing::writeInfo(bundle, { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.veltrin.installer") } });
    QDir().mkpath(bundle + QStringLiteral("/Contents/bin"));
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(VELTRIN_INSTALLER_PROGRAM), bundle + QStringLiteral("/Contents/bin/installer")));
    // The application records its arguments, then says it started.
    const QString application = bundle + QStringLiteral("/Contents/Helpers/Veltrin.app");
    testing::writeApplication(application, QStringLiteral("app.veltrin"), "fake");
    testing::writeFile(application + QStringLiteral("/Contents/bin/Veltrin"),
        QStringLiteral(
            "#!/bin/sh\nprintf 'started %s\\n' \"$#\" > '%1/started.part'\nmv '%1/started.part' '%1/started'\n")
            .arg(t)
            .toUtf8(),
        0755);
    for (const char* folder : { "mnt", "opt", "home", "config", "data" })
        QDir().mkpath(t + QLatin1Char('/') + QLatin1StringView(folder));
    {
        platform::Defaults existing(t + QStringLiteral("/config/app.veltrin/defaults.json"));
        ASSERT_TRUE(existing.set(QStringLiteral("spokenLanguages"), QStringLiteral("en")));
    }

    QProcess installer;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), t + QStringLiteral("/home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), t + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), t + QStringLiteral("/data"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    installer.setProcessEnvironment(environment);
    installer.start(QStandardPaths::findExecutable(QStringLiteral("unshare")),
        { QStringLiteral("-rm"), QStringLiteral("sh"), QStringLiteral("-c"), QString::fromUtf8(namespaceScript),
            QStringLiteral("sh"), t, imageFile });
    // A failing run waits in its alert; the timeout only bounds that.
    const bool finished = installer.waitForFinished(60000);
    if (!finished)
        installer.kill();
    ASSERT_TRUE(finished) << installer.readAllStandardError().toStdString();
    ASSERT_EQ(installer.exitCode(), 0) << installer.readAllStandardError().toStdString();

    const QString installed = t + QStringLiteral("/opt/Veltrin.app");
    EXPECT_EQ(testing::describeTree(installed), testing::describeTree(application));
    ASSERT_TRUE(testing::waitUntil([&] { return QFile::exists(t + QStringLiteral("/started")); }));
    EXPECT_EQ(testing::readFile(t + QStringLiteral("/started")), "started 0\n");

    const platform::Defaults defaults(t + QStringLiteral("/config/app.veltrin/defaults.json"));
    EXPECT_EQ(defaults.string(QStringLiteral("invitation")), QStringLiteral("7K9M2P4Q"));
    EXPECT_EQ(defaults.string(QStringLiteral("attribution")), QStringLiteral("aabbccddeeff00112233445566778899"));
    EXPECT_EQ(defaults.string(QStringLiteral("spokenLanguages")), QStringLiteral("en"));
    EXPECT_TRUE(testing::entriesOf(t + QStringLiteral("/home")).isEmpty());
    // In the launcher before it started, as the handler of its links.
    EXPECT_EQ(platform::DesktopRegistration::execOf(
                  testing::readFile(t + QStringLiteral("/data/applications/app.veltrin.desktop"))),
        QStringLiteral("/opt/Veltrin.app/Contents/bin/Veltrin %u"));
    EXPECT_TRUE(testing::readFile(t + QStringLiteral("/config/mimeapps.list"))
                    .contains("x-scheme-handler/veltrin=app.veltrin.desktop;"));
}

} // namespace
} // namespace veltrin
