/*
 * Connects to a compositor and waits for its answers with a time limit, which libwayland's own
 * round trip lacks. roundtripBy() sends a sync request and hands a flag on its stack to the
 * callback; waitFor() then dispatches, polls and reads until that flag is set, the deadline passes
 * or the connection fails.
 */
#include "platform/wayland/WaylandConnection.hpp"

#include <wayland-client.h>

#include <poll.h>

#include <cerrno>
#include <cstdlib>

namespace veltrin::platform {

wl_display* connectWayland(const QByteArray& display, QString& failure)
{
    const char* name = display.isEmpty() ? std::getenv("WAYLAND_DISPLAY") : display.constData();
    // An empty variable counts as unset. Passing null on would let libwayland fall back to a
    // default socket name.
    if (!name || !*name) {
        failure = QStringLiteral("There is no Wayland session (WAYLAND_DISPLAY is not set).");
        return nullptr;
    }
    wl_display* connection = wl_display_connect(name);
    if (!connection)
        failure = QStringLiteral("The Wayland compositor does not answer.");
    return connection;
}

namespace {

void answered(void* data, wl_callback* callback, uint32_t)
{
    if (data) // null once its round trip gave up
        *static_cast<bool*>(data) = true;
    wl_callback_destroy(callback);
}

const wl_callback_listener answeredListener { answered };

// Dispatches until `done` is set, at most until `deadline`.
bool waitFor(wl_display* connection, const bool& done, std::chrono::steady_clock::time_point deadline)
{
    while (!done) {
        if (wl_display_dispatch_pending(connection) < 0)
            return false;
        // The dispatch may just have set the flag; without this look the loop would poll for
        // events that need not come.
        if (done)
            break;
        // A successful prepare must be matched by one read or one cancel, which is why each way
        // out below cancels first.
        if (wl_display_prepare_read(connection) != 0)
            continue; // events came in meanwhile: dispatch them first
        // EAGAIN only means the socket takes no more for now, so it does not count as a broken
        // connection.
        if (wl_display_flush(connection) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(connection);
            return false;
        }
        // Worked out anew on each turn and rounded up: 0.4 ms left polls for 1 ms instead of
        // giving up early, and nothing left skips the poll.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd readable { wl_display_get_fd(connection), POLLIN, 0 };
        const int ready = left.count() > 0 ? poll(&readable, 1, int(left.count())) : 0;
        if (ready <= 0) {
            wl_display_cancel_read(connection);
            if (ready < 0 && errno == EINTR)
                continue;
            return false;
        }
        if (wl_display_read_events(connection) < 0)
            return false;
    }
    return true;
}

} // namespace

bool roundtripBy(wl_display* connection, std::chrono::steady_clock::time_point deadline)
{
    // The callback writes here through a pointer, so on giving up the pointer is cleared before
    // this variable goes out of scope.
    bool done = false;
    wl_callback* callback = wl_display_sync(connection);
    wl_callback_add_listener(callback, &answeredListener, &done);
    if (!waitFor(connection, done, deadline)) {
        // Its answer may still come, to a later dispatch of the connection.
        wl_proxy_set_user_data(reinterpret_cast<wl_proxy*>(callback), nullptr);
        return false;
    }
    return true;
}

} // namespace veltrin::platform
