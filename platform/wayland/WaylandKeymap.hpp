#pragma once
// The keymap the compositor gives its clients' keyboards (the user's layout),
// read over a connection of its own that is closed again before the answer
// returns. Callable from any thread; never throws.

#include <QByteArray>
#include <QString>

namespace veltrin::platform {

// The keymap as xkbcommon's text format; empty when there is none to read (no
// compositor, a seat without a keyboard), and then `failure` says why.
// `display` is a socket name or path; empty means $WAYLAND_DISPLAY.
[[nodiscard]] QByteArray readWaylandKeymap(const QByteArray& display, QString& failure);

} // namespace veltrin::platform
