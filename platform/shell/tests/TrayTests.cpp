// The tray host's panel colours, as a tray host on the test's own X server
// publishes them.

#include "platform/shell/Tray.hpp"

#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>

namespace veltrin::platform {
namespace {

// Interning creates a name the server does not know yet, so the test can publish under names no
// host has used.
xcb_atom_t atom(xcb_connection_t* xcb, const char* name)
{
    auto* reply = xcb_intern_atom_reply(xcb, xcb_intern_atom(xcb, 0, uint16_t(std::strlen(name)), name), nullptr);
    const xcb_atom_t value = reply->atom;
    std::free(reply);
    return value;
}

TEST(Tray, readsThePanelForegroundTheTrayHostPublishes)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X server (with-xvfb.sh)";
    // Without an owner of the selection there is no window to read from. This also shows that the
    // later result comes from the host made below.
    EXPECT_EQ(Tray::panelForeground(), std::nullopt) << "no tray host runs yet";

    int screen = 0;
    xcb_connection_t* host = xcb_connect(nullptr, &screen);
    ASSERT_FALSE(xcb_connection_has_error(host));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(host)).data->root;
    const xcb_window_t manager = xcb_generate_id(host);
    // The window is never mapped; it only owns the selection and carries the property.
    xcb_create_window(host, XCB_COPY_FROM_PARENT, manager, root, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
        XCB_COPY_FROM_PARENT, 0, nullptr);
    // The first three differ, so swapped channels would fail the comparison, as would a loss to 8
    // bits: 0x80 widens to 0x8080, not 0x8000.
    const quint32 colours[12] = { 0xFFFF, 0x8000, 0x0000, 0xFFFF, 0, 0, 0xFFFF, 0xFFFF, 0, 0, 0xFFFF, 0 };
    xcb_change_property(host, XCB_PROP_MODE_REPLACE, manager, atom(host, "_NET_SYSTEM_TRAY_COLORS"), XCB_ATOM_CARDINAL,
        32, 12, colours);
    const std::string selection = "_NET_SYSTEM_TRAY_S" + std::to_string(screen);
    xcb_set_selection_owner(host, manager, atom(host, selection.c_str()), XCB_CURRENT_TIME);
    // panelForeground() asks over another connection, so property and selection must be on the
    // server first.
    std::free(xcb_get_input_focus_reply(host, xcb_get_input_focus(host), nullptr)); // round trip

    EXPECT_EQ(Tray::panelForeground(), QColor::fromRgba64(0xFFFF, 0x8000, 0x0000));
    // Closing the connection destroys the window and frees the selection, so it comes after the
    // check.
    xcb_disconnect(host);
}

} // namespace
} // namespace veltrin::platform
