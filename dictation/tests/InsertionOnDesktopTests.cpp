// A take's text landing in a real Widgets application on the test's own X
// server and accessibility bus: the caret read, the join, the paste by
// Control-V, the clipboard coming back, and the surrounding text; a take
// landing in a real xterm by Shift-Insert from the primary selection; a take
// joined, in a VTE terminal, to the command before its cursor; and a paste
// that waits for another client's keyboard grab to end.

#include "dictation/Caret.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Surroundings.hpp"
#include "formatting/Joining.hpp"

#include "dictation/tests/ActiveWindow.hpp"
#include "platform/accessibility/AtspiAccessibility.hpp"
#include "platform/clipboard/X11Clipboard.hpp"
#include "platform/input/XTestKeyPoster.hpp"
#include "tests/support/AccessibleApplication.hpp"
#include "tests/support/CountingClipboard.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/XTestKeyboard.hpp"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace veltrin {
namespace {

using testing::waitUntil;

QByteArray large(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(i % 251);
    return data;
}

// The viewable top-level window of process `pid` on the test's X server;
// none while it has not mapped one.
std::optional<quint32> viewableWindowOf(qint64 pid)
{
    xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
    const char name[] = "_NET_WM_PID";
    auto* interned = xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, sizeof name - 1, name), nullptr);
    const xcb_atom_t pidAtom = interned->atom;
    std::free(interned);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
    std::optional<quint32> found;
    auto* tree = xcb_query_tree_reply(xcb, xcb_query_tree(xcb, root), nullptr);
    const xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; tree && i < xcb_query_tree_children_length(tree) && !found; ++i) {
        auto* property = xcb_get_property_reply(
            xcb, xcb_get_property(xcb, 0, children[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr);
        auto* attributes = xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, children[i]), nullptr);
        if (property && xcb_get_property_value_length(property) == 4
            && *static_cast<const quint32*>(xcb_get_property_value(property)) == quint32(pid) && attributes
            && attributes->map_state == XCB_MAP_STATE_VIEWABLE)
            found = children[i];
        std::free(property);
        std::free(attributes);
    }
    std::free(tree);
    if (found) {
        xcb_set_input_focus(xcb, XCB_INPUT_FOCUS_POINTER_ROOT, *found, XCB_CURRENT_TIME);
        std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr)); // round trip
    }
    xcb_disconnect(xcb);
    return found;
}

// The desktop's keys, counting the times the keyboard was found grabbed.
class WatchedKeys final : public platform::KeyPoster {
public:
    bool canPost() override { return m_keys.canPost(); }
    bool paste(Paste keys) override { return m_keys.paste(keys); }
    bool pressReturn() override { return m_keys.pressReturn(); }
    bool isKeyboardGrabbed() override
    {
        const bool grabbed = m_keys.isKeyboardGrabbed();
        if (grabbed)
            ++grabs;
        return grabbed;
    }

    std::atomic<int> grabs = 0;

private:
    platform::XTestKeyPoster m_keys;
};

// A cursor over `clipboard`, the desktop's primary selection and its keys.
struct DesktopCursor {
    DesktopCursor(platform::SystemClipboard& clipboard, platform::Accessibility& accessibility)
        : cursor(Cursor::Seams { clipboard, primary, keys, accessibility, &platform::FrontApplication::current,
                     [] { return true; } },
            work)
    {
    }

    platform::X11Clipboard primary { platform::X11Clipboard::Selection::primary };
    WatchedKeys keys;
    platform::SerialQueue work { QStringLiteral("cursor.paste") };
    Cursor cursor;
};

QCoro::Task<> paste(Cursor& cursor, QString text, std::optional<std::optional<Cursor::Result>>& result)
{
    result = co_await cursor.insert(std::move(text), std::nullopt, [](const std::function<void()>& step) {
        step();
        return true;
    });
}

// Puts the fixture in front, its line holding "Hello" with the caret at the
// end; answers whether the bus shows the caret there.
bool helloInFront(testing::AccessibleApplication& fixture, platform::Accessibility& accessibility)
{
    testing::activateWindow(fixture.window());
    fixture.command(QStringLiteral("set line Hello"));
    fixture.command(QStringLiteral("focus line"));
    fixture.command(QStringLiteral("caret line 5"));
    return waitUntil([&] {
        const auto focused = accessibility.focused();
        return focused && accessibility.caret(*focused) == 5;
    });
}

TEST(InsertionOnDesktop, ATakeLandsAfterTheCaretAndTheClipboardComesBack)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
    testing::AccessibleApplication fixture;
    ASSERT_TRUE(fixture.started());
    platform::AtspiAccessibility accessibility;
    fixture.command(QStringLiteral("set password hunter2"));
    ASSERT_TRUE(helloInFront(fixture, accessibility));

    // The user's clipboard, held by another application.
    platform::X11Clipboard user;
    const platform::ClipboardContents users { { "text/plain", "the user's own" }, { "image/png", large(1 << 20) } };
    ASSERT_TRUE(user.write(users));

    platform::X11Clipboard desktop;
    testing::CountingClipboard clipboard(desktop);
    DesktopCursor pasting(clipboard, accessibility);
    Cursor& cursor = pasting.cursor;
    const auto inline_ = [](const std::function<void()>& read) { read(); };
    Surroundings surroundings(
        accessibility, [&] { return fixture.pid(); }, inline_);
    surroundings.take();
    cursor.hold(platform::FrontApplication::current());
    // A take lasts long enough for the snapshot of the user's clipboard.
    ASSERT_TRUE(waitUntil([&] { return clipboard.reads == 1; }));

    // Each call of the caret read waits at most 0.2 s for the application, and
    // one that runs out gives the empty text a read that found nothing gives
    // (as it would for a take); on a loaded machine that happens, so the join
    // waits for a read that was answered.
    std::optional<QString> before;
    ASSERT_TRUE(waitUntil([&] { return (before = Caret(accessibility, inline_).before()) == QStringLiteral("Hello"); }))
        << "the caret read gave \"" << before.value_or(QString()).toStdString() << '"';
    std::optional<std::optional<Cursor::Result>> result;
    platform::spawn(
        [&](std::stop_token) { return paste(cursor, Joining::joined(QStringLiteral("World."), before), result); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Cursor::Result { false });
    EXPECT_TRUE(waitUntil([&] { return fixture.text(QStringLiteral("line")) == QStringLiteral("Hello. World."); }));
    // The line edit takes text, so the restore comes half a second later.
    EXPECT_TRUE(waitUntil([&] { return user.read([] { return false; }) == users; }));

    EXPECT_TRUE(surroundings.text().contains(QStringLiteral("Hello")));
    EXPECT_FALSE(surroundings.text().contains(QStringLiteral("hunter2")));
    fixture.command(QStringLiteral("focus password"));
    ASSERT_TRUE(waitUntil([&] {
        const auto focused = accessibility.focused();
        return focused && accessibility.secure(*focused);
    }));
    EXPECT_EQ(Caret(accessibility, inline_).before(), std::nullopt) << "a password field is not read";
}

TEST(InsertionOnDesktop, TheContextAndTheCaretStayInsideTheFocusedFieldsOwnApplication)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
    testing::AccessibleApplication editor;
    testing::AccessibleApplication terminal;
    ASSERT_TRUE(editor.started());
    ASSERT_TRUE(terminal.started());
    editor.command(QStringLiteral("set area the editor's document"));
    editor.command(QStringLiteral("set line Dear Sam"));
    terminal.command(QStringLiteral("set area the terminal's screen"));
    terminal.command(QStringLiteral("set line prompt"));
    platform::AtspiAccessibility accessibility;
    const auto inline_ = [](const std::function<void()>& read) { read(); };

    struct Side {
        testing::AccessibleApplication& front;
        const char* own;
        const char* other;
        QString before;
    };
    for (const Side& side : { Side { editor, "editor's", "terminal's", QStringLiteral("Dear Sam") },
             Side { terminal, "terminal's", "editor's", QStringLiteral("prompt") } }) {
        SCOPED_TRACE(side.own);
        testing::activateWindow(side.front.window());
        side.front.command(QStringLiteral("focus line"));
        side.front.command(QStringLiteral("caret line %1").arg(side.before.size()));
        ASSERT_TRUE(waitUntil([&] {
            const auto focused = accessibility.focused();
            return focused && accessibility.pid(*focused) == side.front.pid()
                && accessibility.caret(*focused) == side.before.size();
        }));
        const QString context = Surroundings::read(accessibility, side.front.pid());
        EXPECT_TRUE(context.contains(QLatin1String(side.own))) << context.toStdString();
        EXPECT_FALSE(context.contains(QLatin1String(side.other))) << context.toStdString();
        EXPECT_EQ(Caret(accessibility, inline_).before(), side.before);
    }
}

TEST(InsertionOnDesktop, ATakeLandsInXtermByShiftInsertAndThePrimarySelectionComesBack)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (with-xvfb.sh)";
    if (QStandardPaths::findExecutable(QStringLiteral("xterm")).isEmpty())
        GTEST_SKIP() << "needs xterm (scripts/deps)";
    QTemporaryDir folder;
    const QString arrived = folder.filePath(QStringLiteral("arrived"));
    const QString ready = folder.filePath(QStringLiteral("ready"));
    // The shell writes every byte it receives, unchanged and unechoed, to `arrived`.
    QProcess xterm;
    xterm.start(QStringLiteral("xterm"),
        { QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty raw -echo && touch \"$1\" && exec cat > \"$0\""), arrived, ready });
    ASSERT_TRUE(xterm.waitForStarted());
    std::optional<quint32> window;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready) && (window = viewableWindowOf(xterm.processId())); }));
    testing::activateWindow(*window);

    platform::X11Clipboard user;
    platform::X11Clipboard userSelection(platform::X11Clipboard::Selection::primary);
    const platform::ClipboardContents copied { { "text/plain", "the user's own" } };
    const platform::ClipboardContents selected { { "UTF8_STRING", "the user's selection" } };
    ASSERT_TRUE(user.write(copied));
    ASSERT_TRUE(userSelection.write(selected));

    // xterm shows no text to the accessibility bus: the take, joined to a
    // command it cannot see, still keeps a space from it.
    platform::AtspiAccessibility accessibility;
    const auto front = platform::FrontApplication::current();
    ASSERT_TRUE(front && front->terminal) << "xterm's desktop entry names it a terminal";
    const std::optional<QString> before
        = Caret(accessibility, [](const std::function<void()>& read) { read(); }).settled();
    EXPECT_EQ(before, std::nullopt);
    platform::X11Clipboard clipboard;
    DesktopCursor pasting(clipboard, accessibility);
    Cursor& cursor = pasting.cursor;
    std::optional<std::optional<Cursor::Result>> result;
    const QString joined = Joining::joined(QStringLiteral("Hello world."), before, Joining::Target::terminal);
    platform::spawn([&](std::stop_token) { return paste(cursor, joined, result); });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Cursor::Result { false });
    const auto text = [&] {
        QFile file(arrived);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(waitUntil([&] { return text() == " Hello world."; })) << text().toStdString();
    EXPECT_TRUE(waitUntil([&] { return userSelection.read([] { return false; }) == selected; }));
    EXPECT_TRUE(waitUntil([&] { return user.read([] { return false; }) == copied; }));

    xterm.kill();
    xterm.waitForFinished();
}

// A VTE terminal offers its screen as text with the cursor as its caret, but
// no way to set it: the take is joined to the characters before the cursor
// all the same, and pasted by Control-Shift-V.
TEST(InsertionOnDesktop, ATakeInAVteTerminalIsJoinedToTheCommandBeforeTheCursor)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
    if (QStandardPaths::findExecutable(QStringLiteral("sakura")).isEmpty())
        GTEST_SKIP() << "needs sakura (scripts/deps)";
    QTemporaryDir folder;
    const QString arrived = folder.filePath(QStringLiteral("arrived"));
    const QString ready = folder.filePath(QStringLiteral("ready"));
    // The screen ends in a typed command; what is pasted after it goes,
    // unechoed, to `arrived`. sakura takes its command as one line, split as
    // a shell would.
    QProcess vte;
    vte.start(QStringLiteral("sakura"),
        { QStringLiteral("-x"),
            QStringLiteral(
                "sh -c 'stty -echo -icanon && printf \"first line\\n$ echo 1\" && touch %1 && exec cat > %2'")
                .arg(ready, arrived) });
    ASSERT_TRUE(vte.waitForStarted());
    std::optional<quint32> window;
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(ready) && (window = viewableWindowOf(vte.processId())); }));
    testing::activateWindow(*window);

    platform::AtspiAccessibility accessibility;
    const auto inline_ = [](const std::function<void()>& read) { read(); };
    std::optional<QString> before;
    ASSERT_TRUE(waitUntil([&] {
        const auto focused = accessibility.focused();
        return focused && accessibility.pid(*focused) == vte.processId()
            && (before = Caret(accessibility, inline_).before()) == QStringLiteral("$ echo 1");
    })) << "the caret read gave \""
        << before.value_or(QString()).toStdString() << '"';
    const auto front = platform::FrontApplication::current();
    ASSERT_TRUE(front && front->terminal) << "sakura's desktop entry names it a terminal";

    platform::X11Clipboard clipboard;
    DesktopCursor pasting(clipboard, accessibility);
    std::optional<std::optional<Cursor::Result>> result;
    platform::spawn([&](std::stop_token) {
        return paste(
            pasting.cursor, Joining::joined(QStringLiteral("Hello world."), before, Joining::Target::terminal), result);
    });
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Cursor::Result { false });
    const auto text = [&] {
        QFile file(arrived);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_TRUE(waitUntil([&] { return text() == " Hello world."; })) << text().toStdString();

    vte.kill();
    vte.waitForFinished();
}

// While another client holds the keyboard (an open menu does) the keys of a
// paste would go to it: the paste waits, and lands once the grab is over.
TEST(InsertionOnDesktop, APasteWaitsForAKeyboardGrabToEndAndThenLands)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY") || qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        GTEST_SKIP() << "needs an X server and a session bus (with-xvfb.sh, with-accessibility-bus.sh)";
    testing::AccessibleApplication fixture;
    ASSERT_TRUE(fixture.started());
    platform::AtspiAccessibility accessibility;
    ASSERT_TRUE(helloInFront(fixture, accessibility));

    testing::XTestKeyboard menu;
    ASSERT_TRUE(menu.isConnected()) << "no XTest on the test's X server";
    ASSERT_TRUE(menu.grabKeyboard());
    platform::X11Clipboard clipboard;
    DesktopCursor pasting(clipboard, accessibility);
    std::optional<std::optional<Cursor::Result>> result;
    platform::spawn([&](std::stop_token) { return paste(pasting.cursor, QStringLiteral(" world."), result); });
    // Found grabbed twice: the paste is in its wait.
    ASSERT_TRUE(waitUntil([&] { return pasting.keys.grabs >= 2; }));
    EXPECT_FALSE(result.has_value());
    menu.ungrabKeyboard();
    ASSERT_TRUE(waitUntil([&] { return result.has_value(); }));
    EXPECT_EQ(*result, Cursor::Result { false });
    EXPECT_TRUE(waitUntil([&] { return fixture.text(QStringLiteral("line")) == QStringLiteral("Hello world."); }))
        << fixture.text(QStringLiteral("line")).toStdString();
}

} // namespace
} // namespace veltrin
