#pragma once
// Opens a connection of the caller's own to a Wayland compositor; the caller
// owns it (wl_display_disconnect). Only the back ends' .cpp files include
// <wayland-client.h>; this header names the type alone.

#include <QByteArray>
#include <QString>

#include <chrono>

struct wl_display;

namespace veltrin::platform {

// `display` is a socket name or path; empty means $WAYLAND_DISPLAY. On
// failure answers nullptr and sets `failure` to why, in words for the user.
[[nodiscard]] wl_display* connectWayland(const QByteArray& display, QString& failure);

// A round trip that gives up at `deadline` (steady clock), dispatching the
// events that came meanwhile on the default queue: false when the compositor
// did not answer by then or the connection broke. For a connection that no
// other thread reads.
[[nodiscard]] bool roundtripBy(wl_display* connection, std::chrono::steady_clock::time_point deadline);

} // namespace veltrin::platform
