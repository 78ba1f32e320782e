/*
 * Starts small shell scripts as detached programs and checks what reaches them and which failures
 * come back to the caller. A started script can't be waited for directly, so it reports through a
 * file that the test watches for.
 */
#include "platform/system/DetachedLauncher.hpp"
#include "platform/system/FileError.hpp"
#include "tests/support/FixtureFiles.hpp"

#include "tests/support/EventLoop.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

namespace veltrin::platform {
namespace {

using veltrin::testing::waitUntil;

class LauncherTest : public ::testing::Test {
protected:
    QString at(const QString& relative) const { return m_dir.path() + QLatin1Char('/') + relative; }

    int errorStarting(const QString& program)
    {
        try {
            m_launcher.startDetached(program, {});
        } catch (const FileError& error) {
            // The error must name the program that was asked for.
            EXPECT_EQ(error.path(), program);
            return error.error();
        }
        return 0;
    }

    QTemporaryDir m_dir;
    DetachedLauncher m_launcher;
};

TEST_F(LauncherTest, handsTheArgumentsOverAsTheyAreInASessionOfItsOwn)
{
    // Writes its arguments one per line, then whether it leads its own session.
    testing::writeFile(at(QStringLiteral("program")),
        "#!/bin/sh\n"
        "out=\"$1\"; shift\n"
        "printf '%s\\n' \"$@\" > \"$out.part\"\n"
        "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo leader >> \"$out.part\"\n"
        "read -r line || echo no-input >> \"$out.part\"\n"
        "mv \"$out.part\" \"$out\"\n",
        0755);
    const QString out = at(QStringLiteral("out"));
    m_launcher.startDetached(at(QStringLiteral("program")),
        { out, QStringLiteral("two words"), QStringLiteral("$(touch injected)"), QStringLiteral("; ls") });
    // The script writes to a ".part" file and renames it at the end, so the file is complete as
    // soon as it exists.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(out); }));
    // The third and fourth arguments would run as commands if a shell saw them; they must arrive
    // as plain text.
    EXPECT_EQ(testing::readFile(out), "two words\n$(touch injected)\n; ls\nleader\nno-input\n");
    EXPECT_FALSE(QFile::exists(at(QStringLiteral("injected"))));
}

TEST_F(LauncherTest, aProgramThatCannotRunIsAnError)
{
    EXPECT_EQ(errorStarting(at(QStringLiteral("missing"))), ENOENT);
    // The file exists but has no execute bit, which must be told apart from a missing one.
    testing::writeFile(at(QStringLiteral("plain")), "#!/bin/sh\n", 0644);
    EXPECT_EQ(errorStarting(at(QStringLiteral("plain"))), EACCES);
}

} // namespace
} // namespace veltrin::platform
