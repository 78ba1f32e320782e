#pragma once
// The loss of the X display's connection (the server ended, or the Wayland
// compositor that ran it), turned into a call on the main thread, so that
// the program ends its own way (the takes in their end kept) instead of at
// once.
//
// Qt's xcb platform ends the process with exit(1) when it next reads its
// connection after the loss ("The X11 connection broke"), and Xlib's default
// I/O error handling does the same for any Xlib connection. So:
// - watch() guards Qt's own connection: once its connection has an error,
//   Qt's xcb event source is never dispatched again, and `lost` runs once on
//   the main thread, from the event loop, which goes on serving timers,
//   posted events and sockets. The guard is Qt's glib event source of the
//   xcb platform ("[Qt] XcbEventSource"), checked right before Qt would read
//   the connection. Where Qt does not run on xcb with its glib dispatcher,
//   watch() logs why and answers false, and a loss ends the program as Qt
//   ends it.
// - survive() keeps the loss of an Xlib connection of our own from ending
//   the process: `broken` turns true (from whichever thread met the error)
//   and every later call on that display fails at once; its owner stops
//   using it, and never closes it: Xlib leaves a broken display locked by
//   the thread that met the break. The process-wide Xlib I/O error handler is ours from the first
//   call of either on (it logs each connection's loss).
//
// Both are called on the main thread; watch() after the QGuiApplication is
// made, at most once in a process.

#include <atomic>
#include <functional>

struct _XDisplay;

namespace veltrin::platform {

class DisplayLoss {
public:
    [[nodiscard]] static bool watch(std::function<void()> lost);
    // `broken` must outlive the display.
    static void survive(_XDisplay* display, std::atomic<bool>& broken);
    // Whether the guarded connection was lost.
    [[nodiscard]] static bool happened();
};

} // namespace veltrin::platform
