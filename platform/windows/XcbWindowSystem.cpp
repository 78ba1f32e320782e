/*
 * Lists the X11 clients with their frames, process ids and layer, and answers questions about
 * extensions and compositing. The three query methods take the mutex, call Connection::open() and
 * give up with an empty optional or false when it fails; a later call can then connect again. The
 * Connection helpers take no lock themselves and rely on open() having succeeded. windows() walks
 * the window manager's stacking list and asks frame() and isNormalLayer() about its windows.
 */
#include "platform/windows/XcbWindowSystem.hpp"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>
#include <mutex>

namespace veltrin::platform {

namespace {

// Frees what xcb hands out with malloc.
template <typename T> struct Reply {
    T* value = nullptr;
    ~Reply() { std::free(value); }
    // Spelled out because the deleted copy constructor suppresses the implicit default one. Copies
    // are barred since two owners would free the same reply twice.
    Reply() = default;
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
};

} // namespace

struct XcbWindowSystem::Connection {
    std::mutex mutex;
    xcb_connection_t* xcb = nullptr; // guarded by mutex
    xcb_ewmh_connection_t ewmh {};
    int screen = 0;

    ~Connection() { close(); }

    void close()
    {
        // A set xcb means ewmh was initialised too, so this one test covers both.
        if (!xcb)
            return;
        xcb_ewmh_connection_wipe(&ewmh);
        xcb_disconnect(xcb);
        xcb = nullptr;
    }

    // Opens the display on first use and after it went away; false without one.
    bool open()
    {
        if (xcb && !xcb_connection_has_error(xcb))
            return true;
        close();
        if (!std::getenv("DISPLAY"))
            return false;
        xcb_connection_t* connection = xcb_connect(nullptr, &screen);
        // xcb_connect() hands back an object even when it fails, and that object still has to be
        // disconnected.
        if (xcb_connection_has_error(connection)) {
            xcb_disconnect(connection);
            return false;
        }
        ewmh = {};
        if (!xcb_ewmh_init_atoms_replies(&ewmh, xcb_ewmh_init_atoms(connection, &ewmh), nullptr)) {
            xcb_disconnect(connection);
            return false;
        }
        // Stored last, once the atoms are known, because close() wipes ewmh whenever xcb is set.
        xcb = connection;
        return true;
    }

    bool hasAtom(const xcb_ewmh_get_atoms_reply_t& atoms, xcb_atom_t atom) const
    {
        for (uint32_t i = 0; i < atoms.atoms_len; ++i)
            if (atoms.atoms[i] == atom)
                return true;
        return false;
    }

    // A window without a type, or with an empty type list, counts as normal; a dock, listing
    // neither NORMAL nor DIALOG, does not. For those still normal, the states above, below and
    // hidden rule it out.
    bool isNormalLayer(xcb_window_t window)
    {
        bool normal = true;
        xcb_ewmh_get_atoms_reply_t types;
        if (xcb_ewmh_get_wm_window_type_reply(&ewmh, xcb_ewmh_get_wm_window_type(&ewmh, window), &types, nullptr)) {
            normal = types.atoms_len == 0 || hasAtom(types, ewmh._NET_WM_WINDOW_TYPE_NORMAL)
                || hasAtom(types, ewmh._NET_WM_WINDOW_TYPE_DIALOG);
            xcb_ewmh_get_atoms_reply_wipe(&types);
        }
        xcb_ewmh_get_atoms_reply_t states;
        if (normal && xcb_ewmh_get_wm_state_reply(&ewmh, xcb_ewmh_get_wm_state(&ewmh, window), &states, nullptr)) {
            normal = !hasAtom(states, ewmh._NET_WM_STATE_ABOVE) && !hasAtom(states, ewmh._NET_WM_STATE_BELOW)
                && !hasAtom(states, ewmh._NET_WM_STATE_HIDDEN);
            xcb_ewmh_get_atoms_reply_wipe(&states);
        }
        return normal;
    }

    // The position in the geometry reply is relative to the parent, which may be a window
    // manager's decoration, so the origin is translated to the root: without borders, a client at
    // (4, 24) in a parent at (100, 50) gives (104, 74).
    std::optional<QRect> frame(xcb_window_t window, xcb_window_t root)
    {
        Reply<xcb_get_geometry_reply_t> geometry;
        geometry.value = xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr);
        if (!geometry.value)
            return std::nullopt;
        Reply<xcb_translate_coordinates_reply_t> origin;
        origin.value
            = xcb_translate_coordinates_reply(xcb, xcb_translate_coordinates(xcb, window, root, 0, 0), nullptr);
        if (!origin.value)
            return std::nullopt;
        return QRect(origin.value->dst_x, origin.value->dst_y, geometry.value->width, geometry.value->height);
    }
};

XcbWindowSystem::XcbWindowSystem()
    : m_connection(std::make_unique<Connection>())
{
}

XcbWindowSystem::~XcbWindowSystem() = default;

std::optional<WindowList> XcbWindowSystem::windows()
{
    Connection& c = *m_connection;
    std::lock_guard lock(c.mutex);
    if (!c.open())
        return std::nullopt;
    xcb_window_t root = c.ewmh.screens[c.screen]->root;
    xcb_ewmh_get_windows_reply_t stacking;
    if (!xcb_ewmh_get_client_list_stacking_reply(
            &c.ewmh, xcb_ewmh_get_client_list_stacking(&c.ewmh, c.screen), &stacking, nullptr))
        return std::nullopt;
    WindowList list;
    // The stacking list runs bottom to top, so it is read from its end: three windows give the
    // indexes 2, 1, 0, and an empty list ends the loop at its first test.
    for (uint32_t i = stacking.windows_len; i-- > 0;) {
        xcb_window_t window = stacking.windows[i];
        std::optional<QRect> bounds = c.frame(window, root);
        // A client can be destroyed between the list and this query; it is left out and the others
        // still count.
        if (!bounds)
            continue;
        WindowInfo info;
        info.id = window;
        info.bounds = *bounds;
        uint32_t pid = 0;
        if (xcb_ewmh_get_wm_pid_reply(&c.ewmh, xcb_ewmh_get_wm_pid(&c.ewmh, window), &pid, nullptr))
            info.pid = pid;
        info.normalLayer = c.isNormalLayer(window);
        list.windows.append(info);
    }
    xcb_ewmh_get_windows_reply_wipe(&stacking);
    xcb_window_t active = XCB_WINDOW_NONE;
    if (xcb_ewmh_get_active_window_reply(&c.ewmh, xcb_ewmh_get_active_window(&c.ewmh, c.screen), &active, nullptr)
        && active != XCB_WINDOW_NONE)
        list.active = active;
    return list;
}

bool XcbWindowSystem::hasExtension(const QByteArray& name)
{
    Connection& c = *m_connection;
    std::lock_guard lock(c.mutex);
    if (!c.open())
        return false;
    Reply<xcb_query_extension_reply_t> reply;
    reply.value = xcb_query_extension_reply(
        c.xcb, xcb_query_extension(c.xcb, static_cast<uint16_t>(name.size()), name.constData()), nullptr);
    return reply.value && reply.value->present;
}

bool XcbWindowSystem::isCompositing()
{
    Connection& c = *m_connection;
    std::lock_guard lock(c.mutex);
    if (!c.open())
        return false;
    // A compositing manager owns a selection named after its screen, so having an owner is the
    // sign of one.
    xcb_window_t owner = XCB_WINDOW_NONE;
    return xcb_ewmh_get_wm_cm_owner_reply(&c.ewmh, xcb_ewmh_get_wm_cm_owner(&c.ewmh, c.screen), &owner, nullptr)
        && owner != XCB_WINDOW_NONE;
}

// Tries the display on a connection of its own and drops it at once, leaving the shared one and
// its mutex alone.
bool WindowSystem::answers(const QByteArray& display)
{
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool connected = !xcb_connection_has_error(connection);
    xcb_disconnect(connection);
    return connected;
}

} // namespace veltrin::platform
