#pragma once
// What the tests that start the built program on an X server of their own
// share: its environment in a throwaway home, its windows, XTest input, and
// a desktop with a tray host to start it on.

#include "tests/support/EventLoop.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// Xlib's macros (None, Bool, Status) break Qt's headers: it comes last.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace veltrin::testing {

// This environment with the program on `display` (xcb) and every folder it
// writes in `home`.
inline QProcessEnvironment programEnvironment(const QString& home, const QString& display)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), display);
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    environment.insert(QStringLiteral("HOME"), home);
    for (const char* folder : { "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR" }) {
        const QString path = home + QLatin1Char('/') + QString::fromLatin1(folder);
        QDir().mkpath(path);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        environment.insert(QString::fromLatin1(folder), path);
    }
    return environment;
}

// Ends a helper process the test started: asked first, then killed.
inline void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000))
        process.kill();
    process.waitForFinished(5000);
}

// Windows come and go while the tree is walked: a window destroyed in between
// answers BadWindow, which only means it is gone. Xlib's default handler
// would end the test.
inline int ignoreGoneWindows(Display*, XErrorEvent*)
{
    return 0;
}

struct ProgramWindow {
    Window id;
    bool topLevel; // a child of the root window
    int width;
    int height;
};

// Every mapped window whose WM_CLASS names the program.
inline std::vector<ProgramWindow> programWindows(Display* display)
{
    std::vector<ProgramWindow> found;
    std::vector<std::pair<Window, bool>> pending { { DefaultRootWindow(display), false } };
    while (!pending.empty()) {
        const auto [window, topLevel] = pending.back();
        pending.pop_back();
        XClassHint hint {};
        if (XGetClassHint(display, window, &hint)) {
            const bool ours = QByteArray(hint.res_class) == "Veltrin";
            XFree(hint.res_name);
            XFree(hint.res_class);
            XWindowAttributes attributes {};
            if (ours && XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable)
                found.push_back({ window, topLevel, attributes.width, attributes.height });
        }
        Window root = 0;
        Window parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display, window, &root, &parent, &children, &count)) {
            for (unsigned i = 0; i < count; ++i)
                pending.push_back({ children[i], window == root });
            XFree(children);
        }
    }
    return found;
}

// A left click at (x, y) of the screen.
inline void clickAt(Display* display, int x, int y)
{
    XTestFakeMotionEvent(display, -1, x, y, 0);
    XTestFakeButtonEvent(display, 1, True, 0);
    XTestFakeButtonEvent(display, 1, False, 0);
    XSync(display, False);
}

// Presses and releases a key with Control held, on the focused window.
inline void pressControlAnd(Display* display, KeySym key)
{
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode code = XKeysymToKeycode(display, key);
    XTestFakeKeyEvent(display, control, True, 0);
    XTestFakeKeyEvent(display, code, True, 0);
    XTestFakeKeyEvent(display, code, False, 0);
    XTestFakeKeyEvent(display, control, False, 0);
    XSync(display, False);
}

// An X server of the test's own (Xvfb) with a tray host (trayer) on it, the
// program's environment in a throwaway home, and a connection for the test's
// looks and input. The connection closes, and the tray host and the server
// stop, when it goes.
class TrayDesktop {
public:
    TrayDesktop() = default;
    ~TrayDesktop()
    {
        // Xlib ends the process when its server goes away under an open display.
        if (display)
            XCloseDisplay(std::exchange(display, nullptr));
        stop(m_tray);
    }
    TrayDesktop(const TrayDesktop&) = delete;
    TrayDesktop& operator=(const TrayDesktop&) = delete;

    // Starts the server and the tray host, with every folder of the
    // environment in `home`, and waits until the tray is taken; answers what
    // failed, empty when all of it runs.
    [[nodiscard]] std::string start(const QString& home)
    {
        using namespace std::chrono_literals;
        if (!m_server.start())
            return m_server.error();
        displayName = QString::fromLatin1(m_server.display());
        display = XOpenDisplay(m_server.display().constData());
        if (!display)
            return "the test cannot open its own display " + displayName.toStdString();
        XSetErrorHandler(&ignoreGoneWindows);
        environment = programEnvironment(home, displayName);
        m_tray.setProcessEnvironment(environment);
        m_tray.start(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                QStringLiteral("200"), QStringLiteral("--height"), QStringLiteral("24") });
        if (!m_tray.waitForStarted())
            return "trayer did not start";
        const Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
        if (!waitUntil([&] { return XGetSelectionOwner(display, selection) != None; }, 20s))
            return "trayer did not take the tray";
        return {};
    }

    // The program's window (topLevel, at least 600 wide) or its tray icon.
    [[nodiscard]] std::optional<ProgramWindow> find(bool topLevel)
    {
        XSync(display, False);
        for (const ProgramWindow& window : programWindows(display)) {
            if (window.topLevel == topLevel && (topLevel ? window.width >= 600 : window.width <= 64))
                return window;
        }
        return std::nullopt;
    }

    // The window and the tray icon, once the program shows both (30 s at
    // most); what it did not show is none.
    struct Shown {
        std::optional<ProgramWindow> window;
        std::optional<ProgramWindow> icon;
    };
    [[nodiscard]] Shown shown()
    {
        using namespace std::chrono_literals;
        Shown shown;
        (void)waitUntil(
            [&] {
                shown.window = find(true);
                shown.icon = find(false);
                return shown.window && shown.icon;
            },
            30s);
        return shown;
    }

    // Gives `window` the focus, as a window manager gives a new window, and
    // presses Ctrl+Q; answers whether `program` ended within 20 s. The
    // program sees the focus before the keys, which the server sends after it.
    [[nodiscard]] bool quitByControlQ(QProcess& program, Window window)
    {
        using namespace std::chrono_literals;
        XSetInputFocus(display, window, RevertToParent, CurrentTime);
        pressControlAnd(display, XK_q);
        return waitUntil([&] { return program.state() == QProcess::NotRunning; }, 20s);
    }

    Display* display = nullptr;
    QString displayName;
    QProcessEnvironment environment;

private:
    PrivateXServer m_server;
    QProcess m_tray;
};

} // namespace veltrin::testing
