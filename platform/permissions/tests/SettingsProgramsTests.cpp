// Which settings program opens for a permission: one table of desktops,
// installed programs and permissions, through a recording launcher; none
// installed starts nothing.

#include "platform/permissions/DesktopPermissionSystem.hpp"
#include "platform/permissions/SettingsPrograms.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Launcher.hpp"
#include "tests/support/EnvironmentVariable.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>

namespace veltrin::platform {
namespace {

using settingsPrograms::Start;

// Stands in for the shared launcher, so the tests see what would be started without running a
// process.
class RecordingLauncher final : public Launcher {
public:
    void startDetached(const QString& program, const QStringList& arguments) override
    {
        // Throws before recording, so a failed start leaves `started` as it was.
        if (fails)
            throw FileError(QStringLiteral("start"), program, EACCES);
        started.append({ program, arguments });
    }
    QList<Start> started;
    bool fails = false;
};

TEST(SettingsPrograms, ChoosesByDesktopThenByWhatIsInstalled)
{
    struct Case {
        const char* desktop;
        QStringList installed;
        Permission permission;
        std::optional<Start> expected;
    };
    // Taken from the table itself: with every program installed, the desktop text alone decides
    // the choice.
    const QStringList everything = settingsPrograms::programs();
    const QString gnome = QStringLiteral("gnome-control-center");
    const QString kde = QStringLiteral("systemsettings");
    // "Budgie:GNOME" has both programs installed, so it shows that the first name in the text
    // wins. The "Sway" row lists the MATE program before the KDE one yet expects KDE's, because
    // the fallback follows the table and not the order of the installed list.
    const Case cases[] = {
        { "GNOME", everything, Permission::camera, Start { gnome, { QStringLiteral("camera") } } },
        { "ubuntu:GNOME", everything, Permission::microphone, Start { gnome, { QStringLiteral("sound") } } },
        { "gnome", everything, Permission::accessibility, Start { gnome, { QStringLiteral("universal-access") } } },
        { "KDE", everything, Permission::microphone, Start { kde, { QStringLiteral("kcm_pulseaudio") } } },
        { "KDE", everything, Permission::accessibility, Start { kde, { QStringLiteral("kcm_access") } } },
        { "KDE", everything, Permission::camera, Start { kde, {} } }, // no panel: at its start
        { "Budgie:GNOME", everything, Permission::camera,
            Start { QStringLiteral("budgie-control-center"), { QStringLiteral("camera") } } },
        { "X-Cinnamon", everything, Permission::microphone,
            Start { QStringLiteral("cinnamon-settings"), { QStringLiteral("sound") } } },
        { "XFCE", everything, Permission::accessibility, Start { QStringLiteral("xfce4-settings-manager"), {} } },
        { "MATE", everything, Permission::camera, Start { QStringLiteral("mate-control-center"), {} } },
        // The desktop's own program is missing: the first installed one.
        { "KDE", { gnome }, Permission::microphone, Start { gnome, { QStringLiteral("sound") } } },
        { "", { kde }, Permission::accessibility, Start { kde, { QStringLiteral("kcm_access") } } },
        { "Sway", { QStringLiteral("mate-control-center"), kde }, Permission::camera, Start { kde, {} } },
        { "GNOME", {}, Permission::camera, std::nullopt },
    };
    for (const Case& c : cases) {
        // The name doubles as its own path, so the expected values can hold bare program names; an
        // empty answer means not installed.
        const auto chosen = settingsPrograms::choose(c.permission, QString::fromLatin1(c.desktop),
            [&](const QString& name) { return c.installed.contains(name) ? name : QString(); });
        // The desktop text and the permission's number identify the failing row: "KDE 1" is the
        // microphone on KDE. EXPECT lets the remaining rows run after a failure.
        EXPECT_EQ(chosen, c.expected) << c.desktop << " " << int(c.permission);
    }
}

// Runs openSettings() against a PATH of one temporary folder, empty until install() fills it, so
// the settings programs of the computer running the tests cannot change the result.
class OpenSettings : public ::testing::Test {
protected:
    // The members are initialised before this body runs, so `launcher` already exists when it is
    // handed over.
    OpenSettings() { Launcher::setShared(launcher); }
    ~OpenSettings() override { Launcher::setShared(nullptr); }

    // A program of that name on the temporary PATH.
    void install(const QString& name)
    {
        QFile file(QDir(folder.path()).filePath(name));
        // A failed assertion here returns from install() only; the test that called it goes on.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
        file.close();
        // Without the execute permission the file would not count as an executable on PATH.
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    // Must stay above `path`, whose initialiser reads the folder's name: members are initialised
    // in the order they are declared.
    QTemporaryDir folder;
    testing::EnvironmentVariable path { "PATH", folder.path().toUtf8() };
    testing::EnvironmentVariable desktop { "XDG_CURRENT_DESKTOP", "KDE" };
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    DesktopPermissionSystem system;
};

TEST_F(OpenSettings, StartsTheInstalledProgramWithItsPanel)
{
    install(QStringLiteral("systemsettings"));
    EXPECT_TRUE(system.openSettings(Permission::microphone));
    // ASSERT rather than EXPECT, since the lines below index the first entry.
    ASSERT_EQ(launcher->started.size(), 1);
    // The path that was found is started, not the bare name, so the whole path is compared.
    EXPECT_EQ(launcher->started[0].program, QDir(folder.path()).filePath(QStringLiteral("systemsettings")));
    EXPECT_EQ(launcher->started[0].arguments, QStringList { QStringLiteral("kcm_pulseaudio") });
}

TEST_F(OpenSettings, NothingInstalledStartsNothing)
{
    EXPECT_FALSE(system.openSettings(Permission::camera));
    EXPECT_TRUE(launcher->started.isEmpty());
}

TEST_F(OpenSettings, AProgramThatCannotStartAnswersFalse)
{
    // The desktop is KDE but only GNOME's program is there, so the fallback pass finds it and the
    // start is really attempted. The false then comes from the launcher's exception, which
    // openSettings() must not let through.
    install(QStringLiteral("gnome-control-center"));
    launcher->fails = true;
    EXPECT_FALSE(system.openSettings(Permission::camera));
}

} // namespace
} // namespace veltrin::platform
