#pragma once
// Whether a window shows in the desktop's taskbar and pager: the Linux form of
// the Dock-icon setting. Shown is an ordinary window; hidden adds the EWMH
// states _NET_WM_STATE_SKIP_TASKBAR and _NET_WM_STATE_SKIP_PAGER.
//
// Contract
// - Main thread only. On X11 a window that is on screen is changed through a
//   client message to the root window (the window manager's way), one that is
//   not through its _NET_WM_STATE property, which the window manager reads
//   when the window is mapped; both keep every other state of the window.
// - apply() answers false where the platform is not X11 (offscreen, Wayland):
//   nothing is changed there.

class QWindow;

namespace veltrin::platform {

class TaskbarPresence {
public:
    TaskbarPresence() = delete;

    static bool apply(QWindow& window, bool shown);
    // Whether the window's _NET_WM_STATE holds both skip states; false off X11.
    [[nodiscard]] static bool isSkipped(QWindow& window);
};

} // namespace veltrin::platform
