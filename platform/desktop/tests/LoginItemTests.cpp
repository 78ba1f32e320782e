// The autostart entry in a temporary home whose program path needs quoting:
// what it writes passes desktop-file-validate, what it reads as on, and what
// it leaves alone.

#include "platform/core/Paths.hpp"
#include "platform/desktop/DesktopEntry.hpp"
#include "platform/desktop/DesktopRegistration.hpp"
#include "platform/desktop/LoginItem.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>

namespace veltrin::platform {
namespace {

class LoginItemTest : public ::testing::Test {
protected:
    void write(const QByteArray& text)
    {
        // Tests write an entry without turning the item on first, so the autostart folder may not
        // exist yet.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(item.file()).path()));
        QFile file(item.file());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }
    QByteArray read() const
    {
        QFile file(item.file());
        // A missing file reads as empty, the same as an empty one.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    bool isOn() { return testing::finish(item.isOn()); }

    testing::TemporaryHome home;
    // A space starts another program when unquoted; a plain "%" is a field code.
    const QString program = home.path() + QStringLiteral("/My Apps/100%/Veltrin.app/Contents/bin/Veltrin");
    // The members' order matters: `home` comes first because `program` is built from its path, and
    // the item takes both `program` and the configuration folder when it is constructed.
    XdgLoginItem item { QStringLiteral("app.veltrin"), QStringLiteral("Veltrin"), program, Paths::configuration() };
};

TEST_F(LoginItemTest, anEntryItWritesIsValidStartsThisProgramAndReadsOn)
{
    EXPECT_FALSE(isOn());
    ASSERT_TRUE(item.setOn(true));
    EXPECT_EQ(item.file(), Paths::configuration() + QStringLiteral("/autostart/app.veltrin.desktop"));
    QProcess validate;
    validate.start(QStringLiteral("desktop-file-validate"), { item.file() });
    ASSERT_TRUE(validate.waitForFinished());
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAllStandardOutput().toStdString();
    // Reading the program back from the written Exec line must undo both the quotes around the
    // space and the doubled percent sign, giving the path the item was made with.
    EXPECT_EQ(DesktopRegistration::program(*DesktopRegistration::execOf(read())), program);
    EXPECT_TRUE(isOn());
    ASSERT_TRUE(item.setOn(false));
    // Turning off removes the entry instead of leaving a disabled one behind.
    EXPECT_FALSE(QFile::exists(item.file()));
    EXPECT_FALSE(isOn());
}

// The session's own reader of autostart entries, where systemd is installed.
const QString autostartGenerator = QStringLiteral("/usr/lib/systemd/user-generators/systemd-xdg-autostart-generator");

// The units systemd's generator makes of the autostart folder: one per
// entry a session starts.
QStringList startedAtLogin(const QString& configuration, const QString& out)
{
    // The folder is emptied first, so a second call cannot count units left by the one before.
    QDir(out).removeRecursively();
    QDir().mkpath(out);
    QProcess generator;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configuration);
    // This names a folder that does not exist, so the machine's system-wide autostart entries add
    // no units to the result.
    environment.insert(QStringLiteral("XDG_CONFIG_DIRS"), out + QStringLiteral("/none"));
    generator.setProcessEnvironment(environment);
    // A systemd generator takes three output folders, for normal, early and late priority. Passing
    // the same one each time finds the units wherever they are written.
    generator.start(autostartGenerator, { out, out, out });
    // The text returned on failure equals neither list the test expects. An empty list would pass
    // for "nothing is started" in the check after the program is removed.
    if (!generator.waitForFinished() || generator.exitCode() != 0)
        return { QStringLiteral("the generator failed") };
    return QDir(out).entryList({ QStringLiteral("*.service") }, QDir::Files);
}

TEST_F(LoginItemTest, anEntryWhoseProgramIsGoneIsSkippedAtLogin)
{
    const std::optional<DesktopEntry> entry = DesktopEntry::parse(item.entry());
    ASSERT_TRUE(entry);
    // TryExec holds the bare path, with neither the quotes nor the doubled percent sign that Exec
    // needs.
    EXPECT_EQ(entry->value(QStringLiteral("TryExec")), program);
    // The check above needs no systemd and has already run, so only the rest is skipped.
    if (!QFile::exists(autostartGenerator))
        GTEST_SKIP() << "systemd's autostart generator is not installed";

    // The program in place, as the package installs it, then removed with it.
    // (systemd looks for Exec's program with its "%%" left doubled: no "%" here.)
    const QString installed = home.path() + QStringLiteral("/My Apps/Veltrin.app/Contents/bin/Veltrin");
    XdgLoginItem packaged { QStringLiteral("app.veltrin"), QStringLiteral("Veltrin"), installed,
        Paths::configuration() };
    ASSERT_TRUE(QDir().mkpath(QFileInfo(installed).path()));
    QFile file(installed);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
    file.close();
    // TryExec asks for a program that can be executed, so without this permission the entry would
    // be skipped even while the file is there.
    ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ASSERT_TRUE(packaged.setOn(true));
    const QString units = home.path() + QStringLiteral("/units");
    // The unit takes its name from the entry's file name, without the .desktop ending.
    EXPECT_EQ(startedAtLogin(Paths::configuration(), units),
        QStringList { QStringLiteral("app-app.veltrin@autostart.service") });
    ASSERT_TRUE(QFile::remove(installed));
    // The entry itself is unchanged. Its TryExec now names a missing file, so no unit is made for
    // it.
    EXPECT_EQ(startedAtLogin(Paths::configuration(), units), QStringList());
    EXPECT_TRUE(testing::finish(packaged.isOn())) << "the user's choice stays, for a reinstalled program";
}

struct ReadCase {
    const char* name;
    const char* extra; // lines in place of our entry's "X-GNOME-Autostart-enabled=true"
    bool on;
};

// LoginItemTest already derives from ::testing::Test, so only the parameter interface is added.
// TestWithParam would bring in a second Test base.
class ReadingAnEntry : public LoginItemTest, public ::testing::WithParamInterface<ReadCase> { };

TEST_P(ReadingAnEntry, readsOnOnlyWhenEnabled)
{
    // Each case starts from the item's own entry, so the program matches and only the swapped line
    // decides. "ours" drops the line and still reads on: a missing key counts as enabled.
    write(item.entry().replace("X-GNOME-Autostart-enabled=true\n", GetParam().extra));
    EXPECT_EQ(isOn(), GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(Entries, ReadingAnEntry,
    ::testing::Values(ReadCase { "ours", "", true }, ReadCase { "hidden", "Hidden=true\n", false },
        ReadCase { "hiddenFalse", "Hidden=false\n", true },
        ReadCase { "disabledForGnome", "X-GNOME-Autostart-enabled=false\n", false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(LoginItemTest, anotherProgramsEntryUnderOurNameReadsOffAndSurvivesTurningOff)
{
    // The file has the name our entry would have, but its Exec starts another program, so it must
    // be neither claimed as ours nor deleted.
    const QByteArray theirs = "[Desktop Entry]\nType=Application\nName=Other\nExec=/usr/bin/other --start\n";
    write(theirs);
    EXPECT_FALSE(isOn());
    // Turning off succeeds without touching the file, since our program is not started by it.
    EXPECT_TRUE(item.setOn(false));
    EXPECT_EQ(read(), theirs);
    // Text without any desktop entry group reads as off and is not an error.
    write("not an entry");
    EXPECT_FALSE(isOn());
}

TEST_F(LoginItemTest, aFolderThatCannotBeMadeFailsTurningOnAndStaysOff)
{
    // A file where the folder must go: even root cannot make it.
    QFile blocker(Paths::configuration() + QStringLiteral("/autostart"));
    // Opening a file does not create its parent folder, so the configuration folder is made first.
    ASSERT_TRUE(QDir().mkpath(Paths::configuration()));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(item.setOn(true));
    EXPECT_FALSE(isOn());
}

struct CommandCase {
    const char* name;
    const char* program;
    // The Exec form expected for `program`, before any field code is added.
    const char* command;
};

class Commands : public ::testing::TestWithParam<CommandCase> { };

TEST_P(Commands, quoteThePathAndReadBack)
{
    const QString path = QString::fromUtf8(GetParam().program);
    EXPECT_EQ(DesktopRegistration::command(path), QString::fromUtf8(GetParam().command));
    // The added field code must not end up in the path, so reading stops at the end of the first
    // argument, even when a quoted path has a space inside.
    EXPECT_EQ(DesktopRegistration::program(DesktopRegistration::command(path) + QStringLiteral(" %u")), path);
}

// A percent sign is doubled but needs no quotes: /opt/1%/V becomes /opt/1%%/V. A space or a
// reserved character puts the whole path in double quotes, and inside them the dollar sign,
// backquote and double quote each get a backslash.
INSTANTIATE_TEST_SUITE_P(Paths, Commands,
    ::testing::Values(CommandCase { "plain", "/opt/V", "/opt/V" }, CommandCase { "percent", "/opt/1%/V", "/opt/1%%/V" },
        CommandCase { "space", "/a b/V", "\"/a b/V\"" },
        CommandCase { "spaceAndPercent", "/a b/1%/V", "\"/a b/1%%/V\"" },
        CommandCase { "reserved", "/a$`\"/V", "\"/a\\$\\`\\\"/V\"" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin::platform
