#pragma once
// The application in front: the one whose window the window manager reports
// active (_NET_ACTIVE_WINDOW), with its process and its application id.
//
// The id is the window's _GTK_APPLICATION_ID, else the id of the desktop
// entry whose StartupWMClass matches the window's WM_CLASS, else the class
// itself; empty when the window carries none of them. It is a terminal when
// its desktop entry lists the TerminalEmulator category.

#include <QString>
#include <QStringList>

#include <optional>

namespace veltrin::platform {

struct FrontApplication {
    std::optional<qint64> pid;
    QString id;
    bool terminal = false;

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
    // The folders of desktop entries: $XDG_DATA_HOME/applications, then
    // those of $XDG_DATA_DIRS.
    [[nodiscard]] static QStringList applicationFolders();
};

} // namespace veltrin::platform
