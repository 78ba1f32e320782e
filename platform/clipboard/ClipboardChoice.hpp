#pragma once
// Which back end works the clipboard in this session, picked once at start
// from what the session offers: the compositor's data control in a Wayland
// session that offers it (wlroots desktops, KDE Plasma), ext_data_control_v1
// before zwlr_data_control_manager_v1; else the X11 selections, on X11 and
// through XWayland, whose compositor hands them on to Wayland applications
// (GNOME), where a write of text to the clipboard returns once the compositor
// has taken it over (X11Clipboard.hpp); with XWayland beside data control, a
// write returns once the compositor handed it on to XWayland
// (XWaylandHanding.hpp). One log line names each choice, the protocol included. The
// clipboard and the primary selection worked by data control share one
// Wayland connection and its thread.

#include "platform/clipboard/SystemClipboard.hpp"
#include "platform/wayland/WaylandOffer.hpp"

#include <memory>

namespace veltrin::platform {

enum class ClipboardSelection { clipboard, primary };

struct ClipboardSession {
    bool wayland = false; // a Wayland session (sessionKind())
    WaylandOffer compositor; // connected only in a Wayland session

    [[nodiscard]] static ClipboardSession current();
};

enum class ClipboardBackEnd { x11, extDataControl, wlrDataControl };

[[nodiscard]] ClipboardBackEnd clipboardFor(const ClipboardSession& session, ClipboardSelection selection);

[[nodiscard]] std::unique_ptr<SystemClipboard> chooseClipboard(
    ClipboardSelection selection, const ClipboardSession& session = ClipboardSession::current());

} // namespace veltrin::platform
