/*
 * Records which globals a compositor announces and turns them, with the environment, into choices
 * for the back ends. probeWayland() needs a single round trip, since the registry announces its
 * globals before the sync is answered and nothing is bound. dataControlFor() then picks a protocol
 * from the offer, and sessionOffer() keeps one probe for the process.
 */
#include "platform/wayland/WaylandOffer.hpp"

#include "platform/wayland/WaylandConnection.hpp"

#include <wayland-client.h>

#include <cstring>

namespace veltrin::platform {

namespace {

// The two data control globals keep their version, because the choice between them depends on it;
// for the others being there is enough.
void global(void* data, wl_registry*, uint32_t, const char* interface, uint32_t version)
{
    auto& offer = *static_cast<WaylandOffer*>(data);
    if (std::strcmp(interface, "wl_seat") == 0)
        offer.seat = true;
    else if (std::strcmp(interface, "zwp_virtual_keyboard_manager_v1") == 0)
        offer.virtualKeyboard = true;
    else if (std::strcmp(interface, dataControlGlobal(DataControl::ext)) == 0)
        offer.extDataControl = version;
    else if (std::strcmp(interface, dataControlGlobal(DataControl::wlr)) == 0)
        offer.wlrDataControl = version;
    else if (std::strcmp(interface, "zwlr_foreign_toplevel_manager_v1") == 0)
        offer.foreignToplevels = true;
}

void globalRemoved(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener registryListener { global, globalRemoved };

} // namespace

WaylandOffer probeWayland(const QByteArray& display)
{
    WaylandOffer offer;
    wl_display* connection = connectWayland(display, offer.error);
    if (!connection)
        return offer;
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &registryListener, &offer);
    if (wl_display_roundtrip(connection) < 0) {
        // Globals noted before the break are wiped, so a failed probe never looks like a partial
        // offer.
        offer = WaylandOffer {};
        offer.error = QStringLiteral("the Wayland compositor closed the connection");
    } else {
        offer.connected = true;
    }
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return offer;
}

DataControl dataControlFor(const WaylandOffer& offer, bool primary)
{
    if (!offer.seat)
        return DataControl::none;
    if (offer.extDataControl >= 1)
        return DataControl::ext;
    // A wlr manager at version 1 serves the clipboard, but with `primary` set the same offer gives
    // none.
    if (offer.wlrDataControl >= (primary ? 2U : 1U))
        return DataControl::wlr;
    return DataControl::none;
}

const char* dataControlGlobal(DataControl protocol)
{
    switch (protocol) {
    case DataControl::ext:
        return "ext_data_control_manager_v1";
    case DataControl::wlr:
        return "zwlr_data_control_manager_v1";
    case DataControl::none:
        break;
    }
    return "";
}

// The type is asked first: "x11" wins even when WAYLAND_DISPLAY is set. An empty type with only
// DISPLAY set comes out as x11.
SessionKind sessionKindOf(const QString& sessionType, const QString& waylandDisplay, const QString& display)
{
    if (sessionType == QLatin1StringView("x11"))
        return SessionKind::x11;
    if (sessionType == QLatin1StringView("wayland") || !waylandDisplay.isEmpty())
        return SessionKind::wayland;
    return display.isEmpty() ? SessionKind::none : SessionKind::x11;
}

SessionKind sessionKind()
{
    return sessionKindOf(qEnvironmentVariable("XDG_SESSION_TYPE"), qEnvironmentVariable("WAYLAND_DISPLAY"),
        qEnvironmentVariable("DISPLAY"));
}

bool inWaylandSession()
{
    return sessionKind() == SessionKind::wayland;
}

const WaylandOffer& sessionOffer()
{
    // Initialised on the first call, with other threads waiting until it is done. The result is
    // never refreshed, so a compositor that fails then reads as not connected for the rest of the
    // run.
    static const WaylandOffer offer = inWaylandSession() ? probeWayland() : WaylandOffer {};
    return offer;
}

} // namespace veltrin::platform
