#pragma once
// What the tests that start the built program on an X server of their own
// share: its environment in a throwaway home, its windows, and XTest input.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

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

} // namespace veltrin::testing
