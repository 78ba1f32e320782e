// Takes of the built program into terminals that publish nothing on the
// accessibility bus, in Wayland sessions of the test's own
// (WaylandSession.hpp, SessionProgram.hpp): foot on sway, which the
// compositor names (its terminal chord, and the take records "foot"); foot
// on sway with an app id of its own, which no desktop entry names, and foot
// on GNOME, which nothing names (Shift+Insert with the text on both
// selections, a space before each take, and the take records the app id,
// or no application); and on KDE the GTK
// terminal, which KWin names to the program's script (the editor is named
// too: SessionTakeTests.cpp). Each way of pasting is logged once.

#include "tests/support/SessionProgram.hpp"
#include "tests/support/WaylandSession.hpp"

#include <QThread>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>

// Xlib's macros break Qt's headers: it comes last.
#include "app/tests/ProgramDesktop.hpp"

namespace {

using namespace std::chrono_literals;
using veltrin::testing::SessionProgram;
using veltrin::testing::WaylandDesktop;
using veltrin::testing::WaylandSession;

struct Case {
    WaylandDesktop desktop;
    WaylandSession::Terminal terminal;
    const char* appId; // what the takes record
    const char* logged; // the line that says how it pasted
    const char* twoTakes; // what the terminal holds after both
    const char* footAppId = "foot"; // foot's own (foot -a NAME)
};

// The application ids of the kept takes, oldest first, once `count` are kept
// (the limit only bounds a keep that never comes).
QStringList keptAppIds(const QString& support, int count)
{
    const QByteArray path = (support + QStringLiteral("/dataset.store")).toUtf8();
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    QStringList ids;
    while (std::chrono::steady_clock::now() < deadline) {
        ids.clear();
        sqlite3* store = nullptr;
        if (sqlite3_open_v2(path.constData(), &store, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* rows = nullptr;
            if (sqlite3_prepare_v2(
                    store, "SELECT coalesce(ZAPPID, '') FROM ZSAMPLE ORDER BY ZRECORDEDAT", -1, &rows, nullptr)
                == SQLITE_OK) {
                while (sqlite3_step(rows) == SQLITE_ROW)
                    ids.append(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0))));
            }
            sqlite3_finalize(rows);
        }
        sqlite3_close(store);
        if (ids.size() >= count)
            return ids;
        QThread::msleep(50);
    }
    return ids;
}

class SessionFront : public ::testing::TestWithParam<Case> {
protected:
    void SetUp() override
    {
        if (const auto what = WaylandSession::missing(GetParam().desktop); !what.empty())
            GTEST_SKIP() << what;
        ASSERT_TRUE(session.start()) << session.error();
        const std::string failed = program.start(session.environment());
        ASSERT_EQ(failed, "") << program.errors().right(3000).toStdString();
        // The main window opens (on XWayland) with the focus, on GNOME once
        // the consent dialog is answered: the terminal comes after it, as a
        // user's click would.
        if (GetParam().desktop == WaylandDesktop::gnome) {
            ASSERT_TRUE(session.allowRemoteDesktop()) << "the consent dialog took no answer";
            ASSERT_TRUE(program.waitForError("the desktop's dialog was answered"));
        }
        if (GetParam().desktop == WaylandDesktop::gnome || GetParam().desktop == WaylandDesktop::kde) {
            const QProcessEnvironment environment = session.environment();
            const QByteArray name = environment.value(QStringLiteral("DISPLAY")).toLatin1();
            qputenv("XAUTHORITY", environment.value(QStringLiteral("XAUTHORITY")).toLocal8Bit());
            Display* x = XOpenDisplay(name.constData());
            ASSERT_NE(x, nullptr) << name.toStdString();
            XSetErrorHandler(veltrin::testing::ignoreGoneWindows);
            const bool mapped = veltrin::testing::waitUntil(
                [&] { return !veltrin::testing::programWindows(x).empty(); }, std::chrono::seconds(60));
            XCloseDisplay(x);
            ASSERT_TRUE(mapped) << "the main window did not open";
        }
    }

    WaylandSession session { GetParam().desktop };
    SessionProgram program { QStringLiteral(" Hello there") };
};

TEST_P(SessionFront, aTakeArrivesInATerminalOffTheAccessibilityBus)
{
    const Case& c = GetParam();
    ASSERT_TRUE(session.startTerminal(c.terminal, QString::fromLatin1(c.footAppId))) << session.error();
    const QByteArray both(c.twoTakes);
    (void)program.take();
    EXPECT_TRUE(session.waitForTerminal(both.left(both.size() / 2))) << session.typedInTerminal().toStdString();
    (void)program.take();
    EXPECT_TRUE(session.waitForTerminal(both)) << session.typedInTerminal().toStdString();
    EXPECT_EQ(
        keptAppIds(program.support(), 2), (QStringList { QString::fromLatin1(c.appId), QString::fromLatin1(c.appId) }));
    EXPECT_TRUE(program.waitForError(c.logged)) << program.errors().right(3000).toStdString();
    EXPECT_EQ(program.errors().count(c.logged), 1) << "logged more than once";
}

INSTANTIATE_TEST_SUITE_P(Terminals, SessionFront,
    ::testing::Values(Case { WaylandDesktop::sway, WaylandSession::Terminal::foot, "foot",
                          "Pastes with Ctrl+Shift+V: the application in front (foot) is a terminal.",
                          // A terminal whose text cannot be read gets a space before each take.
                          " Hello there Hello there" },
        Case { WaylandDesktop::sway, WaylandSession::Terminal::foot, "scratchpad",
            "Pastes with Shift+Insert, the text on both the clipboard and the primary selection: the application "
            "in front is unknown (no desktop entry names scratchpad)",
            " Hello there Hello there", "scratchpad" },
        Case { WaylandDesktop::gnome, WaylandSession::Terminal::foot, "",
            "Pastes with Shift+Insert, the text on both the clipboard and the primary selection",
            " Hello there Hello there" },
        Case { WaylandDesktop::kde, WaylandSession::Terminal::gtk, "xfce4-terminal",
            "Pastes with Ctrl+Shift+V: the application in front (xfce4-terminal) is a terminal.",
            // The recorder echoes nothing: the line before the caret reads empty.
            "Hello thereHello there" }),
    [](const auto& info) {
        return std::string(veltrin::testing::nameOf(info.param.desktop))
            + (std::string(info.param.footAppId) == "foot" ? "" : "_app_id");
    });

} // namespace
