/*
 * Checks how a window is turned into the application it belongs to. The fixture writes desktop
 * entries into two temporary folders, and the table tests pass these to identify() and ofAppId()
 * without needing a display. Another test sets the XDG variables and compares the folder list. The
 * last one plays the window manager on a private X server, writes properties onto a window and the
 * root, and checks what current() makes of them.
 */
#include "platform/windows/FrontApplication.hpp"

#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace veltrin::platform {
namespace {

// The body follows the group header, so its keys belong to [Desktop Entry] until it opens a group
// of its own. A failed ASSERT leaves just this helper, and the caller goes on.
void writeEntry(const QString& path, const QByteArray& body)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Desktop Entry]\nType=Application\n" + body);
}

class FrontApplicationEntries : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString user = home.filePath(QStringLiteral("user"));
        const QString system = home.filePath(QStringLiteral("system"));
        // The same id lies in both folders with different categories, so the terminal flag tells
        // which entry was used: false means the user's.
        writeEntry(user + QStringLiteral("/org.example.Editor.desktop"), "Name=Editor\nCategories=Utility;\n");
        writeEntry(system + QStringLiteral("/org.example.Editor.desktop"), "Categories=TerminalEmulator;\n");
        writeEntry(system + QStringLiteral("/org.example.Console.desktop"),
            "Categories=System;TerminalEmulator;\nStartupWMClass=console-window\n");
        writeEntry(system + QStringLiteral("/kde/writer.desktop"), "StartupWMClass=Writer\n");
        writeEntry(system + QStringLiteral("/xterm.desktop"), "Categories=System;TerminalEmulator;\n");
        writeEntry(system + QStringLiteral("/gone.desktop"), "StartupWMClass=Gone\nHidden=true\n");
        // A terminal and a second entry that claims its windows.
        writeEntry(system + QStringLiteral("/foot.desktop"), "Categories=System;TerminalEmulator;\n");
        // Claims the class foot without being a terminal, so picking it over foot.desktop would
        // show in both the id and the flag.
        writeEntry(system + QStringLiteral("/footclient.desktop"), "StartupWMClass=foot\n");
        // Another group's keys do not count.
        writeEntry(system + QStringLiteral("/org.example.Mail.desktop"),
            "Categories=Network;\n[Desktop Action Compose]\nCategories=TerminalEmulator;\n");
        // The order is the precedence: the user's folder comes before the system's.
        folders = { user, system };
    }

    QTemporaryDir home;
    QStringList folders;
};

TEST_F(FrontApplicationEntries, NamesTheApplicationOfAWindow)
{
    struct Case {
        const char* name;
        // In order: the GTK application id, the instance and the class.
        FrontApplication::WindowClass window;
        QString id;
        bool terminal;
        bool unlisted = false;
    };
    // An entry found through StartupWMClass supplies the id, with a subfolder joined by a dash:
    // kde/writer.desktop becomes kde-writer. An entry found by the lower-cased class supplies the
    // terminal flag, while the id stays XTerm as the window spells it. An unlisted result still
    // names the window; with nothing to name it by, the id is empty and unlisted stays false.
    const Case cases[] = {
        { "GTK application id, the user's entry first", { QStringLiteral("org.example.Editor"), {}, {} },
            QStringLiteral("org.example.Editor"), false },
        { "StartupWMClass against the instance", { {}, QStringLiteral("console-window"), QStringLiteral("Console") },
            QStringLiteral("org.example.Console"), true },
        { "StartupWMClass in a subfolder", { {}, QStringLiteral("writer"), QStringLiteral("Writer") },
            QStringLiteral("kde-writer"), false },
        { "the class, with its entry found by the lower-case id",
            { {}, QStringLiteral("xterm"), QStringLiteral("XTerm") }, QStringLiteral("XTerm"), true },
        { "a hidden entry is no entry", { {}, QStringLiteral("gone"), QStringLiteral("Gone") }, QStringLiteral("Gone"),
            false, true },
        { "a GTK application id without an entry", { QStringLiteral("org.example.Unlisted"), {}, {} },
            QStringLiteral("org.example.Unlisted"), false, true },
        { "categories of another group", { QStringLiteral("org.example.Mail"), {}, {} },
            QStringLiteral("org.example.Mail"), false },
        { "nothing to name it by", {}, QString(), false },
    };
    for (const auto& c : cases) {
        // 77 is a made-up process id that has to come through unchanged, even when the window has
        // nothing to name it by.
        const auto application = FrontApplication::identify(c.window, 77, folders);
        EXPECT_EQ(application, (FrontApplication { 77, c.id, c.terminal, c.unlisted })) << c.name;
    }
}

// A Wayland window's app id is the id of its desktop entry, as a rule; where
// it is not, it names the entry as a window class does.
TEST_F(FrontApplicationEntries, NamesTheApplicationOfAnAppId)
{
    struct Case {
        const char* name;
        QString appId;
        QString id;
        bool terminal;
        bool unlisted = false;
    };
    // Unlike in identify(), a match by the lower-case id takes the entry's spelling here, so XTerm
    // becomes xterm.
    const Case cases[] = {
        { "the entry of that id, the user's first", QStringLiteral("org.example.Editor"),
            QStringLiteral("org.example.Editor"), false },
        { "the entry of that id before one claiming it as its class", QStringLiteral("foot"), QStringLiteral("foot"),
            true },
        { "StartupWMClass", QStringLiteral("console-window"), QStringLiteral("org.example.Console"), true },
        { "StartupWMClass in a subfolder", QStringLiteral("Writer"), QStringLiteral("kde-writer"), false },
        { "the entry of the lower-case id", QStringLiteral("XTerm"), QStringLiteral("xterm"), true },
        { "a hidden entry is no entry", QStringLiteral("Gone"), QStringLiteral("Gone"), false, true },
        { "no entry: the app id itself", QStringLiteral("org.example.Unlisted"), QStringLiteral("org.example.Unlisted"),
            false, true },
        // foot -a NAME, alacritty --class NAME: a terminal named by its user.
        { "a terminal's app id of the user's own", QStringLiteral("scratchpad"), QStringLiteral("scratchpad"), false,
            true },
        { "no app id", QString(), QString(), false },
    };
    for (const auto& c : cases) {
        const auto application = FrontApplication::ofAppId(c.appId, std::nullopt, folders);
        EXPECT_EQ(application, (FrontApplication { std::nullopt, c.id, c.terminal, c.unlisted })) << c.name;
    }
}

TEST_F(FrontApplicationEntries, FoldersFollowTheDataDirectories)
{
    const testing::EnvironmentVariable dataHome("XDG_DATA_HOME", "/home/robin/.data");
    // The empty element between the two colons is dropped, so two system folders follow the user's
    // one, not three.
    const testing::EnvironmentVariable dataDirs("XDG_DATA_DIRS", "/opt/share::/usr/share");
    EXPECT_EQ(FrontApplication::applicationFolders(),
        (QStringList { QStringLiteral("/home/robin/.data/applications"), QStringLiteral("/opt/share/applications"),
            QStringLiteral("/usr/share/applications") }));
}

// The active window of a private X server, with this test as the window manager.
TEST(FrontApplication, ReadsTheActiveWindowsClassAndProcess)
{
    if (!testing::PrivateXServer::isInstalled())
        GTEST_SKIP() << "Xvfb is not installed";
    testing::PrivateXServer server;
    ASSERT_TRUE(server.start()) << server.error();
    const testing::EnvironmentVariable display("DISPLAY", server.display());
    QTemporaryDir data;
    const testing::EnvironmentVariable dataHome("XDG_DATA_HOME", data.path().toUtf8());
    // Points at a folder that is not created, which keeps the machine's installed entries out of
    // the answer.
    const testing::EnvironmentVariable dataDirs("XDG_DATA_DIRS", data.filePath(QStringLiteral("none")).toUtf8());
    writeEntry(data.filePath(QStringLiteral("applications/org.example.Console.desktop")),
        "Categories=TerminalEmulator;\nStartupWMClass=Console\n");

    xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(xcb));
    // The 0 lets the server create the atom if it does not exist yet.
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    };
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
    // The root has no _NET_ACTIVE_WINDOW yet, so there is no application to name.
    EXPECT_EQ(FrontApplication::current(), std::nullopt);

    const xcb_window_t window = xcb_generate_id(xcb);
    xcb_create_window(xcb, XCB_COPY_FROM_PARENT, window, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    // WM_CLASS holds two strings, instance then class, each ended by a NUL. sizeof counts both: 8
    // bytes for console and 8 for Console, 16 together.
    const char wmClass[] = "console\0Console";
    xcb_change_property(
        xcb, XCB_PROP_MODE_REPLACE, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
    const uint32_t pid = 4321;
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
    // The server handles one connection's requests in order, so once this reply is in, the
    // properties above are set and current() can see them.
    std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr)); // round trip
    EXPECT_EQ(FrontApplication::current(), (FrontApplication { 4321, QStringLiteral("org.example.Console"), true }));

    const char gtk[] = "org.example.Editor";
    // The GTK id outranks the WM_CLASS still on the window. No entry in this test's folder bears
    // it, so the result is unlisted and no longer a terminal. The length is that of the text, 18
    // bytes, without the NUL.
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, window, atom("_GTK_APPLICATION_ID"), atom("UTF8_STRING"), 8,
        uint32_t(strlen(gtk)), gtk);
    std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
    EXPECT_EQ(
        FrontApplication::current(), (FrontApplication { 4321, QStringLiteral("org.example.Editor"), false, true }));
    xcb_disconnect(xcb);
}

} // namespace
} // namespace veltrin::platform
