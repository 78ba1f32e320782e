#include "platform/wayland/WaylandConnection.hpp"

#include <wayland-client.h>

#include <cstdlib>

namespace veltrin::platform {

wl_display* connectWayland(const QByteArray& display, QString& failure)
{
    const char* name = display.isEmpty() ? std::getenv("WAYLAND_DISPLAY") : display.constData();
    if (!name || !*name) {
        failure = QStringLiteral("There is no Wayland session (WAYLAND_DISPLAY is not set).");
        return nullptr;
    }
    wl_display* connection = wl_display_connect(name);
    if (!connection)
        failure = QStringLiteral("The Wayland compositor does not answer.");
    return connection;
}

} // namespace veltrin::platform
