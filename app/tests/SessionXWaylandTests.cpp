// Takes of the built program on sway for a user outside the input group
// (SessionProgram::refuseKeyboards: the keyboards cannot be opened, so the
// shortcut is seen only through XWayland, held there with XTest) into an
// xterm on XWayland: the take's text arrives there, the first take after the
// start as later ones, and a hold during which sway moves the focus from one
// X window to another and back lasts until its release.

#include "store/Dataset.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/SessionProgram.hpp"
#include "tests/support/WaylandSession.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using veltrin::testing::SessionProgram;
using veltrin::testing::WaylandDesktop;
using veltrin::testing::WaylandSession;

// xterm is off the accessibility bus: its text before the caret cannot be
// read, so each take gains a space before it.
constexpr const char* take = " Hello there";

class SessionXWayland : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (const auto what = WaylandSession::missing(WaylandDesktop::sway); !what.empty())
            GTEST_SKIP() << what;
        ASSERT_TRUE(session.start()) << session.error();
        program.refuseKeyboards();
        // The second xterm is a terminal too, so that a take whose press
        // meets it in front is a terminal's as well.
        const QString applications = QFileInfo(program.support()).path() + QStringLiteral("/applications");
        QFile other(applications + QStringLiteral("/veltrin-other.desktop"));
        ASSERT_TRUE(QDir().mkpath(applications) && other.open(QIODevice::WriteOnly)
            && other.write("[Desktop Entry]\nType=Application\nName=Other terminal\nExec=xterm -class "
                           "VeltrinOther\nCategories=System;TerminalEmulator;\nStartupWMClass=VeltrinOther\n")
                > 0);
        other.close();
        ASSERT_EQ(program.start(session.environment()), "") << program.errors().right(3000).toStdString();
        ASSERT_TRUE(session.startTerminal(WaylandSession::Terminal::xterm)) << session.error();
    }

    WaylandSession session { WaylandDesktop::sway };
    SessionProgram program { QStringLiteral(" Hello there") };
};

TEST_F(SessionXWayland, takesWithoutTheInputGroupArriveInAnXterm)
{
    QByteArray expected;
    for (int round = 0; round < 3; ++round) {
        expected += take;
        (void)program.take();
        ASSERT_TRUE(session.waitForTerminal(expected)) << session.typedInTerminal().toStdString();
    }
    EXPECT_TRUE(program.waitForError("Pastes with Shift+Insert from the primary selection: the application in front "
                                     "(debian-xterm) pastes no clipboard."))
        << program.errors().right(3000).toStdString();
}

// sway moves the focus between X windows through None, which the key source
// once took for a native window taking it: the held shortcut went up there,
// and a take so cut within its first 0.3 s counted as a tap and was dropped.
TEST_F(SessionXWayland, aHoldWhileTheFocusMovesBetweenXWindowsLastsUntilItsRelease)
{
    QProcess other;
    other.setProcessEnvironment(session.environment());
    other.start(QStringLiteral("xterm"),
        { QStringLiteral("-class"), QStringLiteral("VeltrinOther"), QStringLiteral("-e"), QStringLiteral("sleep"),
            QStringLiteral("600") });
    ASSERT_TRUE(session.focus(QStringLiteral("VeltrinOther"))) << session.error();
    ASSERT_TRUE(session.focus(QStringLiteral("XTerm"))) << session.error();

    // The press may meet either xterm in front: both are terminals off the
    // accessibility bus, so the take gains its space either way.
    const QByteArray down = "the shortcut went down\n";
    program.holdShortcut(true);
    ASSERT_TRUE(program.waitForError(down)) << program.errors().right(3000).toStdString();
    const auto pressed = Clock::now();
    ASSERT_TRUE(session.focus(QStringLiteral("VeltrinOther"))) << session.error();
    ASSERT_TRUE(session.focus(QStringLiteral("XTerm"))) << session.error();
    const double moved = std::chrono::duration<double>(Clock::now() - pressed).count();
    QThread::sleep(1); // the words spoken after the focus came back
    program.holdShortcut(false);

    EXPECT_TRUE(session.waitForTerminal(take)) << session.typedInTerminal().toStdString();
    veltrin::Dataset store(program.support());
    QList<std::shared_ptr<veltrin::Sample>> kept;
    ASSERT_TRUE(veltrin::testing::waitUntil(
        [&] {
            kept = store.page(std::nullopt);
            return !kept.isEmpty();
        },
        60s))
        << program.errors().right(3000).toStdString();
    // Cut at the focus's move, the take would hold less than the focus took to move.
    EXPECT_GT(kept.first()->duration(), moved + 0.5);
    EXPECT_EQ(program.errors().count(down), 1);
    other.kill();
    other.waitForFinished();
}

} // namespace
