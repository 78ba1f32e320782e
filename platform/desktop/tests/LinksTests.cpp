// Opening a link through a stand-in xdg-open on PATH: what it gets, and how
// its end reads (no way to open the link, opened, a browser it waits for).

#include "platform/desktop/Links.hpp"
#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/Finish.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <signal.h>

namespace veltrin::platform {
namespace {

// The escaped plus would change if the link were decoded on its way, and the ampersand would cut
// it short if it were pasted unquoted into a shell command.
const QUrl link(QStringLiteral("https://service.test/identity/oauth2/authorize?state=a%2Bb&scope=offline_access"));

class LinksTest : public ::testing::Test {
protected:
    // An xdg-open whose body is `script`, alone on PATH.
    void opener(const QByteArray& script)
    {
        QFile file(bin.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The argument is recorded before the case's own script runs, so it is there even when
        // that script fails or kills itself. printf adds no newline, so the bytes can be compared
        // exactly.
        file.write("#!/bin/sh\nprintf '%s' \"$1\" > '" + QFile::encodeName(bin.filePath(QStringLiteral("argument")))
            + "'\n" + script);
        // Linux refuses to run a file that is still open for writing, so it is closed before any
        // test starts it.
        file.close();
        ASSERT_TRUE(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    QByteArray argument() const
    {
        QFile file(bin.filePath(QStringLiteral("argument")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    QTemporaryDir bin;
    // Declared after `bin`, whose path it needs. The fixture's folder comes first and so hides an
    // installed xdg-open, while the system folders still supply `sleep`.
    testing::EnvironmentVariable path { "PATH", QFile::encodeName(bin.path()) + ":/usr/bin:/bin" };
};

TEST_F(LinksTest, aDesktopWithoutAWayToOpenTheLinkAnswersFalse)
{
    struct Case {
        const char* name;
        QByteArray script;
    };
    const Case cases[] = {
        { "no method available", "echo 'xdg-open: no method available for opening' >&2\nexit 3\n" },
        { "the program failed", "exit 4\n" },
        { "killed", "kill -9 $$\n" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        opener(c.script);
        EXPECT_FALSE(testing::finish(Links::open(link)));
        EXPECT_EQ(argument(), link.toEncoded()) << "the link is one argument, as it is";
    }
}

TEST_F(LinksTest, anOpenerThatEndsWellAnswersTrue)
{
    opener("exit 0\n");
    EXPECT_TRUE(testing::finish(Links::open(link)));
    EXPECT_EQ(argument(), link.toEncoded());
}

TEST_F(LinksTest, anOpenerStillWaitingForItsBrowserAnswersTrueAndRunsOn)
{
    const QString pidFile = bin.filePath(QStringLiteral("pid"));
    // exec puts sleep in the shell's own process, so the recorded pid is the one that the test
    // checks and ends.
    opener("echo $$ > '" + QFile::encodeName(pidFile) + "'\nexec sleep 600\n");
    EXPECT_TRUE(testing::finish(Links::open(link, std::chrono::milliseconds(0))));
    // The answer can come before the script has written its pid.
    ASSERT_TRUE(testing::waitUntil([&] { return QFile(pidFile).size() > 0; }));
    QFile file(pidFile);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const pid_t pid = file.readAll().trimmed().toInt();
    // Unreadable text converts to 0, and kill with pid 0 would signal the test's own process
    // group.
    ASSERT_GT(pid, 0);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(pid, 0), 0) << "left running";
    ::kill(pid, SIGTERM);
}

TEST_F(LinksTest, withoutXdgOpenNothingOpens)
{
    // No script was written here, so the folder is empty, and leaving out the system folders keeps
    // an installed xdg-open from being found.
    testing::EnvironmentVariable empty { "PATH", QFile::encodeName(bin.path()) };
    EXPECT_FALSE(testing::finish(Links::open(link)));
}

} // namespace
} // namespace veltrin::platform
