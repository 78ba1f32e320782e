/*
 * Asks the compositor for its open windows in two bounded round trips on a private connection. The
 * first fills a Reading with the manager's global name. The manager is then bound, and the second
 * round trip runs the handle callbacks, which gather each window's properties in a Handle. Only
 * then are the finished handles copied into the ToplevelList. The callbacks run inside
 * roundtripBy() on the calling thread, so the Reading on its stack needs no lock.
 */
#include "platform/wayland/ForeignToplevels.hpp"

#include "platform/wayland/WaylandConnection.hpp"

#include "platform/wayland/wlr-foreign-toplevel-management-unstable-v1-client.h"

#include <wayland-client.h>

#include <cstring>
#include <memory>
#include <vector>

namespace veltrin::platform {

namespace {

using Clock = std::chrono::steady_clock;

// One handle's state: what its last `done` made current, and what has come since.
struct Handle {
    zwlr_foreign_toplevel_handle_v1* proxy = nullptr;
    // Kept after a done, not cleared: if a later batch brings only a new title, the app id and
    // activation from before still stand.
    Toplevel pending;
    std::optional<Toplevel> current; // none until its first done
    bool closed = false;
};

// Shared by the registry, manager and handle callbacks of one call. It must outlive every dispatch
// of the connection, since the listeners hold plain pointers into it.
struct Reading {
    uint32_t managerName = 0; // the global's name; 0 while the compositor named none
    uint32_t managerVersion = 0;
    std::vector<std::unique_ptr<Handle>> handles;
};

void global(void* data, wl_registry*, uint32_t name, const char* interface, uint32_t version)
{
    auto& reading = *static_cast<Reading*>(data);
    if (std::strcmp(interface, zwlr_foreign_toplevel_manager_v1_interface.name) == 0) {
        reading.managerName = name;
        reading.managerVersion = version;
    }
}

void globalRemoved(void*, wl_registry*, uint32_t)
{
}

const wl_registry_listener registryListener { global, globalRemoved };

Handle& handleOf(void* data)
{
    return *static_cast<Handle*>(data);
}

void title(void* data, zwlr_foreign_toplevel_handle_v1*, const char* text)
{
    handleOf(data).pending.title = QString::fromUtf8(text);
}

void appId(void* data, zwlr_foreign_toplevel_handle_v1*, const char* id)
{
    handleOf(data).pending.appId = QString::fromUtf8(id);
}

void outputEnter(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*)
{
}

void outputLeave(void*, zwlr_foreign_toplevel_handle_v1*, wl_output*)
{
}

// The array is the whole set of states, not a change to it, so activation is worked out afresh: an
// array without the activated value turns it off. The size is in bytes, so 8 bytes hold two
// values.
void state(void* data, zwlr_foreign_toplevel_handle_v1*, wl_array* states)
{
    bool activated = false;
    const auto* values = static_cast<const uint32_t*>(states->data);
    for (size_t i = 0; i < states->size / sizeof(uint32_t); ++i)
        activated = activated || values[i] == ZWLR_FOREIGN_TOPLEVEL_HANDLE_V1_STATE_ACTIVATED;
    handleOf(data).pending.activated = activated;
}

// Copies the batch as one piece, so a reader of `current` never sees a new title beside an old app
// id.
void done(void* data, zwlr_foreign_toplevel_handle_v1*)
{
    Handle& handle = handleOf(data);
    handle.current = handle.pending;
}

void closed(void* data, zwlr_foreign_toplevel_handle_v1*)
{
    handleOf(data).closed = true;
}

void parent(void*, zwlr_foreign_toplevel_handle_v1*, zwlr_foreign_toplevel_handle_v1*)
{
}

// The order follows the protocol's events. The entries for ignored events must stay, because
// libwayland calls through the table and a null entry would abort the program.
const zwlr_foreign_toplevel_handle_v1_listener handleListener { title, appId, outputEnter, outputLeave, state, done,
    closed, parent };

// The listener is added at once, before the handle's own events are dispatched; otherwise they
// would be lost. It keeps the Handle's address, which stays valid as the vector grows because each
// one is allocated on its own.
void toplevel(void* data, zwlr_foreign_toplevel_manager_v1*, zwlr_foreign_toplevel_handle_v1* proxy)
{
    auto& reading = *static_cast<Reading*>(data);
    auto handle = std::make_unique<Handle>();
    handle->proxy = proxy;
    zwlr_foreign_toplevel_handle_v1_add_listener(proxy, &handleListener, handle.get());
    reading.handles.push_back(std::move(handle));
}

void finished(void*, zwlr_foreign_toplevel_manager_v1*)
{
}

const zwlr_foreign_toplevel_manager_v1_listener managerListener { toplevel, finished };

} // namespace

std::optional<Toplevel> ToplevelList::activated() const
{
    for (const Toplevel& window : toplevels) {
        if (window.activated)
            return window;
    }
    return std::nullopt;
}

ToplevelList foreignToplevels(const QByteArray& display, std::chrono::milliseconds limit)
{
    QString failure;
    wl_display* connection = connectWayland(display, failure);
    if (!connection)
        return {};
    // One deadline for both round trips: with a limit of 500 ms, a first trip that takes 100
    // leaves 400 for the second.
    const auto deadline = Clock::now() + limit;
    Reading reading;
    wl_registry* registry = wl_display_get_registry(connection);
    wl_registry_add_listener(registry, &registryListener, &reading);
    ToplevelList list;
    zwlr_foreign_toplevel_manager_v1* manager = nullptr;
    if (roundtripBy(connection, deadline) && reading.managerName != 0) {
        // Binds at most version 3, the newest the listeners here cover: an offered 2 is bound as
        // 2, an offered 5 as 3.
        manager = static_cast<zwlr_foreign_toplevel_manager_v1*>(wl_registry_bind(registry, reading.managerName,
            &zwlr_foreign_toplevel_manager_v1_interface, std::min(reading.managerVersion, 3U)));
        zwlr_foreign_toplevel_manager_v1_add_listener(manager, &managerListener, &reading);
        // The compositor announces every toplevel, each with its state and a
        // done, as it binds the manager: one round trip brings them all.
        list.told = roundtripBy(connection, deadline);
    }
    // After a timeout the handles gathered so far are dropped, so a partial list is never passed
    // off as an answer.
    if (list.told) {
        for (const auto& handle : reading.handles) {
            // A handle without a done has only half-told properties, and a closed one no longer
            // stands for a window.
            if (handle->current && !handle->closed)
                list.toplevels.append(*handle->current);
        }
    }
    // The connection ends here: the compositor forgets every object of it.
    for (const auto& handle : reading.handles)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(handle->proxy));
    // Frees the client's side only and sends no request. The proxies belong to the connection, so
    // they must go before it is disconnected.
    if (manager)
        wl_proxy_destroy(reinterpret_cast<wl_proxy*>(manager));
    wl_registry_destroy(registry);
    wl_display_disconnect(connection);
    return list;
}

} // namespace veltrin::platform
