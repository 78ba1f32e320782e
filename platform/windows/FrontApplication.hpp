#pragma once
// The application in front: the one whose window the window manager reports
// active (_NET_ACTIVE_WINDOW), with its process and its application id.
//
// The id is the window's _GTK_APPLICATION_ID, else the id of the desktop
// entry whose StartupWMClass matches the window's WM_CLASS, else the class
// itself; empty when the window carries none of them. It is a terminal when
// its desktop entry lists the TerminalEmulator category. An id that no
// desktop entry names (an unpackaged program, a terminal given an app id or
// class of its own) says no more of the application than no id: it is kept
// as the application's id, and marked unlisted.
//
// In a Wayland session a native window is named by the compositor, where it
// names its windows to other programs: the app id of its activated toplevel
// (ForeignToplevels.hpp), named as a desktop entry by ofAppId().

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace veltrin::platform {

struct FrontApplication {
    std::optional<qint64> pid;
    QString id;
    bool terminal = false;
    bool unlisted = false; // no desktop entry names the id

    bool operator==(const FrontApplication&) const = default;

    // What a window says about its application.
    struct WindowClass {
        QString gtkApplicationId;
        QString instance; // WM_CLASS, first part
        QString className; // WM_CLASS, second part
    };

    // The application of the active window on $DISPLAY; none without a
    // display or an active window. May be called from any thread.
    [[nodiscard]] static std::optional<FrontApplication> current();

    // Names the application of a window, looking for desktop entries in
    // `folders` (earlier folders win for the same id).
    [[nodiscard]] static FrontApplication identify(
        const WindowClass& window, std::optional<qint64> pid, const QStringList& folders);
    // Names the application of a Wayland window by its app id: the desktop
    // entry of that id, else the one whose StartupWMClass is the app id (as
    // for a window's class), else the entry of the id in lower case; the app
    // id itself, unlisted, when no entry matches, and an empty id for an
    // empty app id.
    [[nodiscard]] static FrontApplication ofAppId(
        const QString& appId, std::optional<qint64> pid, const QStringList& folders);

    // The folders of desktop entries: $XDG_DATA_HOME/applications, then
    // those of $XDG_DATA_DIRS.
    [[nodiscard]] static QStringList applicationFolders();
};

// What the compositor of a Wayland session says is in front.
struct CompositorFront {
    bool told = false; // the compositor lists its toplevels; false: it says nothing
    std::optional<FrontApplication> front; // none when no window is activated
};

// The compositor's activated toplevel on `display` (empty: $WAYLAND_DISPLAY).
// May be called from any thread; bounded in time.
[[nodiscard]] CompositorFront activatedToplevel(
    const QByteArray& display = {}, const QStringList& folders = FrontApplication::applicationFolders());

} // namespace veltrin::platform
