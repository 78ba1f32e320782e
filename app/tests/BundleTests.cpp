// The built program on a desktop of its own: an X server (Xvfb) with a tray
// host (trayer) and a private session bus. It must show its tray icon and its
// "settings" window, register itself as the handler of its links, take a URL
// from a second start, bring its closed window back for a link opened with
// xdg-open and for a start without one, and quit from its tray menu with exit
// code 0. Skips when Xvfb or trayer is not installed.

#include "platform/desktop/DesktopRegistration.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FixtureFiles.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

// Xlib's macros (None, Bool, Status) break the headers above: it comes last.
#include "app/tests/ProgramDesktop.hpp"

namespace {

using namespace std::chrono_literals;
using veltrin::testing::ProgramWindow;
using veltrin::testing::programWindows;
using veltrin::testing::waitUntil;

class Bundle : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* tool : { "Xvfb", "trayer", "dbus-run-session" }) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                GTEST_SKIP() << tool << " is not installed; the desktop test needs it";
        }
        ASSERT_TRUE(home.isValid());
        ASSERT_EQ(desktop.start(home.path()), "");
        display = desktop.display;
        environment = desktop.environment;
        // The program keeps secrets in the keyring. Run through
        // with-test-keyring.sh (as CTest does), both starts share the wrapper's
        // bus with its unlocked throwaway keyring; run by hand, each start gets
        // a bus of its own, where a keyring may ask for a password on this display.
        if (!privateKeyring)
            environment.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    }

    void TearDown() override { veltrin::testing::stop(program); }

    void start(QProcess& process, const QStringList& arguments)
    {
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        if (privateKeyring)
            process.start(QStringLiteral(VELTRIN_PROGRAM), arguments);
        else
            process.start(QStringLiteral("dbus-run-session"),
                QStringList { QStringLiteral("--"), QStringLiteral(VELTRIN_PROGRAM) } + arguments);
        ASSERT_TRUE(process.waitForStarted());
    }

    std::optional<ProgramWindow> find(bool topLevel) { return desktop.find(topLevel); }

    // A left click at (x, y) of `window`.
    void click(Window window, int x, int y)
    {
        int rootX = 0;
        int rootY = 0;
        Window child = 0;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), x, y, &rootX, &rootY, &child);
        veltrin::testing::clickAt(display, rootX, rootY);
    }

    // Asks the window to close, as a window manager's close button does.
    void close(Window window)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(display, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(display, window, False, NoEventMask, &event);
        XSync(display, False);
    }

    // The window holds the keyboard focus: with no window manager, activating
    // a window is focusing it.
    bool focused(Window window)
    {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(display, &focus, &revert);
        return focus == window;
    }

    // A second start with `arguments` that hands them to the running program and exits 0.
    void forward(const QStringList& arguments)
    {
        QProcess second;
        start(second, arguments);
        ASSERT_TRUE(second.waitForFinished(20000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_EQ(program.state(), QProcess::Running) << "the second start became a new instance";
    }

    // Opens a link as the desktop does: through xdg-open and the program's
    // desktop entry, which starts it a second time with the link. Without
    // xdg-utils, that second start is made by hand.
    void openLink(const QString& link)
    {
        if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty()) {
            forward({ link });
            return;
        }
        QProcess opening;
        opening.setProcessEnvironment(environment);
        opening.setProcessChannelMode(QProcess::ForwardedChannels);
        opening.start(QStringLiteral("xdg-open"), { link });
        ASSERT_TRUE(opening.waitForFinished(20000));
        EXPECT_EQ(opening.exitCode(), 0);
        EXPECT_EQ(program.state(), QProcess::Running) << "the link started a new instance";
    }

    // The icon the window carries for the window manager and the taskbar:
    // the width and height of the first picture of _NET_WM_ICON.
    std::optional<std::pair<long, long>> windowIcon(Window window)
    {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0;
        unsigned long remaining = 0;
        unsigned char* data = nullptr;
        const int status = XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_ICON", False), 0, 2, False,
            AnyPropertyType, &type, &format, &count, &remaining, &data);
        std::optional<std::pair<long, long>> size;
        if (status == Success && format == 32 && count == 2) {
            const auto* values = reinterpret_cast<const long*>(data);
            size = std::pair { values[0], values[1] };
        }
        if (data)
            XFree(data);
        return size;
    }

    // The tray menu: the program's top-level window that is not its window.
    std::optional<ProgramWindow> menu()
    {
        XSync(display, False);
        for (const ProgramWindow& window : programWindows(display)) {
            if (window.topLevel && window.width < 600)
                return window;
        }
        return std::nullopt;
    }

    const bool privateKeyring = qgetenv("VELTRIN_TEST_KEYRING") == "private";
    QTemporaryDir home;
    veltrin::testing::TrayDesktop desktop;
    QProcess program;
    Display* display = nullptr; // the desktop's
    QProcessEnvironment environment; // the desktop's, for this run's bus
};

TEST_F(Bundle, showsItsTrayIconAndWindowBringsItBackAfterCloseAndQuitsFromItsMenu)
{
    start(program, {});
    const auto shown = desktop.shown();
    std::optional<ProgramWindow> settings = shown.window;
    const std::optional<ProgramWindow> icon = shown.icon;
    ASSERT_TRUE(settings && icon) << "settings window " << settings.has_value() << ", tray icon " << icon.has_value();
    // A fresh home: the onboarding's welcome step, at the flow page's size
    // (a loaded machine may see the window mapped before it is sized).
    EXPECT_TRUE(waitUntil([&] { return (settings = find(true)) && settings->width == 680 && settings->height == 448; }))
        << settings->width << "x" << settings->height;
    ASSERT_TRUE(settings);
    const auto picture = windowIcon(settings->id);
    ASSERT_TRUE(picture) << "the window carries no icon";
    EXPECT_GE(picture->first, 48);
    EXPECT_EQ(picture->first, picture->second);

    const QString entry
        = environment.value(QStringLiteral("XDG_DATA_HOME")) + QStringLiteral("/applications/app.veltrin.desktop");
    EXPECT_EQ(veltrin::platform::DesktopRegistration::execOf(veltrin::testing::readFile(entry)),
        veltrin::platform::DesktopRegistration::exec(QStringLiteral(VELTRIN_PROGRAM)));
    forward({ QStringLiteral("veltrin:personal-model") });

    // Closed, the window comes back, mapped and active, for a link and for a
    // start without one.
    for (const QStringList& arguments : { QStringList { QStringLiteral("veltrin:personal-model") }, QStringList {} }) {
        close(settings->id);
        ASSERT_TRUE(waitUntil([&] { return !find(true); }, 10s)) << "the window did not close";
        if (arguments.isEmpty())
            forward(arguments);
        else
            openLink(arguments.first());
        std::optional<ProgramWindow> back;
        ASSERT_TRUE(waitUntil([&] { return (back = find(true)) && focused(back->id); }, 20s))
            << "the window did not come back active for " << arguments.join(u' ').toStdString() << ": mapped "
            << back.has_value();
        settings = back;
    }

    click(icon->id, icon->width / 2, icon->height / 2);
    std::optional<ProgramWindow> opened;
    ASSERT_TRUE(waitUntil([&] { return (opened = menu()).has_value(); }, 10s)) << "the tray menu did not open";
    // The program handles a click on the menu after it has shown the menu,
    // so the mapped menu takes it; keys would need its keyboard grab as well.
    // The last of its four items, below the divider, is "Quit Veltrin".
    click(opened->id, opened->width / 2, opened->height - opened->height / 8);
    ASSERT_TRUE(waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20s));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

TEST_F(Bundle, controlQInTheWindowQuits)
{
    start(program, {});
    std::optional<ProgramWindow> settings;
    ASSERT_TRUE(waitUntil([&] { return (settings = find(true)).has_value(); }, 30s)) << "the window did not appear";
    ASSERT_TRUE(desktop.quitByControlQ(program, settings->id)) << "Ctrl+Q did not quit";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

// A display number no X server of this machine has taken.
QString unusedDisplay()
{
    for (int number = 990;; ++number) {
        if (!QFile::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(number))
            && !QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            return QStringLiteral(":%1").arg(number);
    }
}

struct Unreachable {
    const char* name;
    QString display; // empty: none set
    QByteArray line;
};

class Program : public ::testing::TestWithParam<Unreachable> { };

TEST_P(Program, withoutAnAnsweringDisplaySaysSoInOneLineAndExitsWithStatusOne)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : { "DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM" })
        environment.remove(QString::fromLatin1(name));
    if (!GetParam().display.isEmpty())
        environment.insert(QStringLiteral("DISPLAY"), GetParam().display);
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(home.path());
    program.start(QStringLiteral(VELTRIN_PROGRAM), QStringList {});
    ASSERT_TRUE(program.waitForFinished(20000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << "it died of a signal";
    EXPECT_EQ(program.exitCode(), 1);
    EXPECT_EQ(program.readAllStandardError(), GetParam().line);
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    EXPECT_TRUE(QDir(home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty())
        << "it left files (a core file, settings) behind";
}

INSTANTIATE_TEST_SUITE_P(Session, Program,
    ::testing::Values(
        Unreachable { "noDisplay", QString(),
            "Veltrin needs a graphical session, and none is here (neither WAYLAND_DISPLAY nor DISPLAY is set).\n" },
        Unreachable { "displayThatDoesNotAnswer", unusedDisplay(),
            "Veltrin cannot reach the X server of display " + unusedDisplay().toLatin1()
                + " (DISPLAY): it does not answer.\n" }),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
