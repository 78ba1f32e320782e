/*
 * Hides a window from the taskbar and the pager, or shows it again, through two window manager
 * states on X11. The wanted setting is remembered and applied again when the window gets a show
 * event. A mapped window is changed by a request to the window manager, an unmapped one by editing
 * its state property directly. Without an X11 connection nothing happens.
 */
#include "platform/shell/TaskbarPresence.hpp"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace veltrin::platform {

namespace {

// xcb allocates its replies with malloc(), so they must be released with free() rather than
// delete.
struct Free {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

xcb_connection_t* connection()
{
    // Null when Qt runs on another platform such as Wayland; the callers then return false.
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* xcb, const char* name)
{
    // The 0 asks the server to create the atom if it does not exist yet.
    const Reply<xcb_intern_atom_reply_t> reply(
        xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

struct Atoms {
    xcb_atom_t state;
    std::array<xcb_atom_t, 2> skips;
};

Atoms atoms(xcb_connection_t* xcb)
{
    return { atom(xcb, "_NET_WM_STATE"),
        { atom(xcb, "_NET_WM_STATE_SKIP_TASKBAR"), atom(xcb, "_NET_WM_STATE_SKIP_PAGER") } };
}

std::vector<xcb_atom_t> states(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t property)
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, property, XCB_ATOM_ATOM, 0, 1024), nullptr));
    // A window without the property answers with format 0 and no type, which gives an empty list
    // here.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_ATOM)
        return {};
    const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    // The length is in bytes: 8 bytes make two atoms.
    return { data, data + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t) };
}

xcb_window_t rootOf(xcb_connection_t* xcb, xcb_window_t window)
{
    const Reply<xcb_get_geometry_reply_t> reply(xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr));
    // If the window cannot be queried, the first screen's root is used.
    return reply ? reply->root : xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
}

// Asks the server rather than QWindow::isVisible(): Qt counts a window as
// visible before it maps it, and a window manager ignores state messages for a
// window it does not manage yet.
bool isMapped(xcb_connection_t* xcb, xcb_window_t window)
{
    const Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, window), nullptr));
    return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
}

} // namespace

TaskbarPresence::TaskbarPresence(QWindow& window, bool shown)
    : m_window(&window)
    , m_shown(shown)
{
    window.installEventFilter(this);
    apply(window, shown);
}

TaskbarPresence::~TaskbarPresence()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void TaskbarPresence::setShown(bool shown)
{
    m_shown = shown;
    if (m_window)
        apply(*m_window, shown);
}

bool TaskbarPresence::eventFilter(QObject* watched, QEvent* event)
{
    // Window managers are expected to drop the state property when a window is withdrawn, so it is
    // set again at each show.
    if (watched == m_window && event->type() == QEvent::Show)
        apply(*m_window, m_shown);
    // The event is only observed; returning true would keep it from the window.
    return false;
}

bool TaskbarPresence::apply(QWindow& window, bool shown)
{
    xcb_connection_t* xcb = connection();
    if (!xcb)
        return false;
    // winId() creates the native window if there is none yet.
    const auto id = xcb_window_t(window.winId());
    const Atoms names = atoms(xcb);
    if (isMapped(xcb, id)) {
        constexpr uint32_t remove = 0;
        constexpr uint32_t add = 1;
        constexpr uint32_t normalSource = 1; // an application, not a pager
        xcb_client_message_event_t message {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = id;
        message.type = names.state;
        message.data.data32[0] = shown ? remove : add;
        message.data.data32[1] = names.skips[0];
        message.data.data32[2] = names.skips[1];
        message.data.data32[3] = normalSource;
        // Sent to the root window with these masks, the message reaches the window manager, which
        // owns the state of mapped windows.
        xcb_send_event(xcb, 0, rootOf(xcb, id),
            XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
            reinterpret_cast<const char*>(&message));
    } else {
        // The property is replaced as a whole, so the window's other states are read first and
        // kept. Both skips are taken out before they are added, so hiding twice does not list them
        // twice.
        std::vector<xcb_atom_t> current = states(xcb, id, names.state);
        std::erase_if(
            current, [&](xcb_atom_t state) { return std::ranges::find(names.skips, state) != names.skips.end(); });
        if (!shown)
            current.insert(current.end(), names.skips.begin(), names.skips.end());
        xcb_change_property(
            xcb, XCB_PROP_MODE_REPLACE, id, names.state, XCB_ATOM_ATOM, 32, uint32_t(current.size()), current.data());
    }
    // xcb buffers its requests; without the flush the change could wait for some later one.
    xcb_flush(xcb);
    return true;
}

bool TaskbarPresence::isSkipped(QWindow& window)
{
    xcb_connection_t* xcb = connection();
    if (!xcb)
        return false;
    const Atoms names = atoms(xcb);
    const std::vector<xcb_atom_t> current = states(xcb, xcb_window_t(window.winId()), names.state);
    // Both states must be present; a window that skips only the taskbar gives false.
    return std::ranges::all_of(
        names.skips, [&](xcb_atom_t skip) { return std::ranges::find(current, skip) != current.end(); });
}

} // namespace veltrin::platform
