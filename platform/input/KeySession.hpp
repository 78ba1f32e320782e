#pragma once
// What the session offers for watching and posting keys, found out once at
// start: the session's kind (sessionKind(), by XDG_SESSION_TYPE,
// WAYLAND_DISPLAY and DISPLAY), the desktop portal's interfaces that matter
// here with their versions, and whether the kernel's keyboards may be read.
// Plain value. probe() blocks while it asks the portal (a portal that bus
// activation starts gets a few seconds); current() probes once for the run,
// for the key source, the key poster and the Debug page alike, from any
// thread.

#include "platform/wayland/WaylandOffer.hpp"

#include <QString>
#include <QtGlobal>

#include <map>

namespace veltrin::platform {

struct KeySession {
    using Kind = SessionKind;

    Kind kind = Kind::none;
    QString sessionType; // XDG_SESSION_TYPE as set, maybe empty
    QString waylandDisplay; // WAYLAND_DISPLAY
    QString display; // DISPLAY (an X server, or XWayland in a Wayland session)
    std::map<QString, uint> portals; // portal interface → its version, for those offered
    int keyboards = 0; // /dev/input/event* devices this user may read
    int devices = 0; // /dev/input/event* devices

    // The portal interfaces of global shortcuts and of the remote desktop keyboard.
    static const QString globalShortcuts;
    static const QString remoteDesktop;

    [[nodiscard]] static KeySession probe();
    // This process's session, probed on the first call and kept for the run.
    [[nodiscard]] static const KeySession& current();
    // The portal's interfaces above that the session bus offers, with their versions (blocks).
    [[nodiscard]] static std::map<QString, uint> offeredPortals();
    // The version of `interface` in `portals`, 0 when it is not offered.
    [[nodiscard]] uint portal(const QString& interface) const;
    // One line for the log and the Debug page.
    [[nodiscard]] QString describe() const;
};

} // namespace veltrin::platform
