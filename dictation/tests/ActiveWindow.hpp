#pragma once
// Plays the window manager for the desktop tests: makes `window` the active
// one on the test's X server, and returns once the server has taken it.

#include <QtGlobal>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace veltrin::testing {

inline void activateWindow(quint32 window)
{
    xcb_connection_t* xcb = xcb_connect(nullptr, nullptr);
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    };
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(xcb)).data->root;
    xcb_change_property(
        xcb, XCB_PROP_MODE_REPLACE, root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_change_property(xcb, XCB_PROP_MODE_REPLACE, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &window);
    std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr)); // round trip
    xcb_disconnect(xcb);
}

} // namespace veltrin::testing
