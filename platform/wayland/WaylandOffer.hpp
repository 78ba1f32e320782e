#pragma once
// What the compositor of a Wayland session offers the back ends that post
// keys, work the clipboard and name the window in front: its globals, read once over a connection of
// its own that is closed again before the answer returns. Callable from any
// thread; never throws. No session (WAYLAND_DISPLAY unset, or no compositor
// answering) reads as an offer with `connected` false and `error` saying why.

#include <QByteArray>
#include <QString>

namespace veltrin::platform {

struct WaylandOffer {
    bool connected = false;
    bool seat = false; // a wl_seat, which both back ends need
    bool virtualKeyboard = false; // zwp_virtual_keyboard_manager_v1
    quint32 extDataControl = 0; // the version of ext_data_control_manager_v1, 0 when absent
    quint32 wlrDataControl = 0; // the version of zwlr_data_control_manager_v1, 0 when absent
    bool foreignToplevels = false; // zwlr_foreign_toplevel_manager_v1 (ForeignToplevels.hpp)
    QString error; // why there is no connection; empty when connected
};

// The data control protocol that works a selection: ext_data_control_v1
// wherever the compositor offers it (its every version has the primary
// selection), else zwlr_data_control_manager_v1 (the primary selection from
// its version 2 on); none without a seat.
enum class DataControl { none, ext, wlr };
[[nodiscard]] DataControl dataControlFor(const WaylandOffer& offer, bool primary);
// The global of `protocol` as the compositor names it; empty for none.
[[nodiscard]] const char* dataControlGlobal(DataControl protocol);

// `display` is a socket name or path; empty means $WAYLAND_DISPLAY (and no
// session when that is unset too).
[[nodiscard]] WaylandOffer probeWayland(const QByteArray& display = {});

// Which desktop session a process runs in, by its variables: XDG_SESSION_TYPE
// "x11" is an X11 session; "wayland", or any other type with WAYLAND_DISPLAY
// set, is a Wayland session (a compositor started from a text console leaves
// the type at "tty" and sets WAYLAND_DISPLAY, and DISPLAY for XWayland); else
// DISPLAY set is an X11 session; else there is none. The key source, the key
// poster and both selections all choose by this one rule.
enum class SessionKind { x11, wayland, none };

[[nodiscard]] SessionKind sessionKindOf(
    const QString& sessionType, const QString& waylandDisplay, const QString& display);
// This process's, from its environment.
[[nodiscard]] SessionKind sessionKind();
// Whether sessionKind() is a Wayland session.
[[nodiscard]] bool inWaylandSession();

// The offer of this process's own compositor, probed once for the whole run
// (the back ends that post keys and work both selections share it); an
// offer with `connected` false outside a Wayland session.
[[nodiscard]] const WaylandOffer& sessionOffer();

} // namespace veltrin::platform
