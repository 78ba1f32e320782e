#pragma once
// The desktop's window list and front window, as the window manager publishes
// them over EWMH (_NET_CLIENT_LIST_STACKING, _NET_ACTIVE_WINDOW, _NET_WM_PID),
// with each window's frame in root (global, top-left origin) coordinates.
//
// WindowSystem::shared() is the X11 implementation (XcbWindowSystem.hpp)
// unless a test replaced it. Calls block on round trips to the X server only; they may
// be made from any thread, one at a time per instance (the implementation
// serialises them). No display, no EWMH window manager or a window that
// vanished mid-query is never an error: windows() returns none or leaves the
// window out, and hasExtension() returns false.

#include <QByteArray>
#include <QList>
#include <QRect>

#include <optional>

namespace veltrin::platform {

struct WindowInfo {
    quint32 id = 0;
    // _NET_WM_PID; none when the client did not publish it.
    std::optional<qint64> pid;
    QRect bounds;
    // An ordinary application window (type normal or dialog, not kept above
    // or below the others): the layer where applications' windows live.
    bool normalLayer = true;

    bool operator==(const WindowInfo&) const = default;
};

struct WindowList {
    // Front to back (the reverse of the stacking order).
    QList<WindowInfo> windows;
    // _NET_ACTIVE_WINDOW when it is set.
    std::optional<quint32> active;
};

class WindowSystem {
public:
    virtual ~WindowSystem();

    [[nodiscard]] virtual std::optional<WindowList> windows() = 0;
    // Whether the display offers the X extension `name` (for example "XTEST").
    [[nodiscard]] virtual bool hasExtension(const QByteArray& name) = 0;
    // Whether a compositing manager runs (it owns _NET_WM_CM_S<screen>), so
    // transparent pixels of a window with an alpha channel show what lies
    // below; without one they show black. False without a display.
    [[nodiscard]] virtual bool isCompositing() { return false; }

    [[nodiscard]] static WindowSystem& shared();
    // nullptr puts the X11 implementation back; `system` must outlive its use.
    static void setShared(WindowSystem* system);

    // Whether the X server of `display` (as DISPLAY names it) accepts a connection.
    [[nodiscard]] static bool answers(const QByteArray& display);
};

} // namespace veltrin::platform
