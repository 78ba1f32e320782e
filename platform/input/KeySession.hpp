#pragma once
// What the session offers for watching the keyboard, found out once at start:
// the session's type (XDG_SESSION_TYPE, WAYLAND_DISPLAY, DISPLAY), the
// desktop portal's interfaces that matter here with their versions, and
// whether the kernel's keyboards may be read. Plain value; probe() blocks
// for at most a few hundred milliseconds per portal question, main thread.

#include <QString>
#include <QtGlobal>

#include <map>

namespace veltrin::platform {

struct KeySession {
    enum class Kind { x11, wayland, none };

    Kind kind = Kind::none;
    QString sessionType; // XDG_SESSION_TYPE as set, maybe empty
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString display; // DISPLAY (an X server, or XWayland in a Wayland session)
    std::map<QString, uint> portals; // portal interface → its version, for those offered
    int keyboards = 0; // /dev/input/event* devices this user may read
    int devices = 0; // /dev/input/event* devices

    // The portal interface of global shortcuts.
    static const QString globalShortcuts;

    [[nodiscard]] static KeySession probe();
    // The kind that the variables say, alone.
    [[nodiscard]] static Kind kindOf(const QString& sessionType, const QString& waylandDisplay, const QString& display);
    // One line for the log and the Debug page.
    [[nodiscard]] QString describe() const;
};

} // namespace veltrin::platform
