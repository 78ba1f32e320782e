#pragma once
// The application in front where no X11 window is active (in a Wayland
// session a native window has the focus, which X11 cannot see): the
// application of the element that has the keyboard focus on the
// accessibility bus.
//
// - Its process is the focused element's; its id is found as for a window
//   (FrontApplication::identify) from the name the application gives its own
//   root on the bus (a GTK application's program name, usually its
//   application id; a Qt application's name), so its desktop entry also says
//   whether it is a terminal. What the bus does not say is left empty
//   (an application without a name has no id), never taken from another
//   program.
// - None when nothing has the focus on the bus (no bus, or an application
//   that publishes nothing), and when none of the focused application's
//   windows is active: an application keeps its focused element while
//   another one has the keyboard, and one that publishes nothing on the bus
//   (foot, alacritty, kitty, wezterm) never takes the bus's focus.
// Any thread, as Accessibility is.

#include "platform/windows/FrontApplication.hpp"

#include <QStringList>

#include <optional>

namespace veltrin::platform {

class Accessibility;

[[nodiscard]] std::optional<FrontApplication> focusedApplication(
    Accessibility& accessibility, const QStringList& folders = FrontApplication::applicationFolders());

// Whether one of the windows of the application with process `pid` is active
// on the bus (false when the application is not there).
[[nodiscard]] bool hasActiveWindow(Accessibility& accessibility, qint64 pid);

// The application in front. In a Wayland session whose compositor names its
// activated window (wlroots' toplevel list, KWin's script: KWinFront.hpp),
// that window's, XWayland's included (none while no window is activated);
// else the active X11 window's (in a Wayland session only one that names
// its application); else the accessibility bus's focused one
// (Accessibility::shared()).
[[nodiscard]] std::optional<FrontApplication> frontApplication();

} // namespace veltrin::platform
