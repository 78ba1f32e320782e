#pragma once
// Whether a window shows in the desktop's taskbar and pager, as the setting
// "dockIcon" asks. Shown is an ordinary window; hidden adds the EWMH
// states _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER.
//
// Contract
// - Main thread only. On X11 a window that is mapped is changed through a
//   client message to the root window (the window manager's way), one that is
//   not through its _NET_WM_STATE property, which the window manager reads
//   when the window is mapped; both keep every other state of the window.
// - Window managers drop _NET_WM_STATE when a window is withdrawn, so a hidden
//   presence written once would be gone after the user closes and reopens the
//   window. A TaskbarPresence object therefore writes its presence again each
//   time its window is about to be shown.
// - apply() answers false where the display is not X11 (offscreen, Wayland):
//   nothing is changed there.

#include <QObject>
#include <QPointer>

class QWindow;

namespace veltrin::platform {

class TaskbarPresence final : public QObject {
    Q_OBJECT
public:
    // Keeps `window` in the given presence from now on (applied at once).
    // The window may go away first; the object then does nothing.
    TaskbarPresence(QWindow& window, bool shown);
    ~TaskbarPresence() override;

    void setShown(bool shown);

    static bool apply(QWindow& window, bool shown);
    // Whether the window's _NET_WM_STATE holds both skip states; false off X11.
    [[nodiscard]] static bool isSkipped(QWindow& window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWindow> m_window;
    bool m_shown;
};

} // namespace veltrin::platform
