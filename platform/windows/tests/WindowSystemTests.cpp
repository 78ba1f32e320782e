/*
 * Runs XcbWindowSystem and StackWatch against a private X server. The fixture keeps a connection
 * of its own, m_xcb, through which the tests create and restack windows and write the root
 * properties a window manager would, while XcbWindowSystem opens another. Changes therefore have
 * to be complete on the server before the other side looks, which the round trips see to.
 */
#include "platform/windows/XcbWindowSystem.hpp"

#include "platform/windows/OverlayWindow.hpp"

#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/PrivateXServer.hpp"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <optional>

namespace veltrin::platform {
namespace {

// A private Xvfb on a display it picks itself, with this test acting as the
// window manager: it publishes the EWMH lists on the root window.
class WindowSystemTest : public ::testing::Test {
protected:
    // The order matters: the display's name is asked for once the server runs, and the null given
    // to xcb_connect() means $DISPLAY.
    void SetUp() override
    {
        if (!testing::PrivateXServer::isInstalled())
            GTEST_SKIP() << "Xvfb is not installed; the X11 window list is not tested";
        ASSERT_TRUE(m_server.start()) << m_server.error();
        m_display.emplace("DISPLAY", m_server.display());
        m_xcb = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(m_xcb));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data->root;
    }

    // Also runs after a skipped or failed SetUp, when m_xcb may still be null. The server member
    // is destroyed later, so the connection is closed first.
    void TearDown() override
    {
        if (m_xcb)
            xcb_disconnect(m_xcb);
    }

    xcb_atom_t atom(const char* name)
    {
        auto* reply = xcb_intern_atom_reply(m_xcb, xcb_intern_atom(m_xcb, 0, uint16_t(strlen(name)), name), nullptr);
        xcb_atom_t value = reply->atom;
        std::free(reply);
        return value;
    }

    // A missing pid or type leaves the property off altogether, which is how the tests get a
    // window with no known process or one that is normal by default.
    xcb_window_t window(QRect frame, std::optional<uint32_t> pid, const char* type = nullptr)
    {
        xcb_window_t id = xcb_generate_id(m_xcb);
        xcb_create_window(m_xcb, XCB_COPY_FROM_PARENT, id, m_root, int16_t(frame.x()), int16_t(frame.y()),
            uint16_t(frame.width()), uint16_t(frame.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT,
            0, nullptr);
        if (pid)
            xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &*pid);
        if (type) {
            xcb_atom_t value = atom(type);
            xcb_change_property(
                m_xcb, XCB_PROP_MODE_REPLACE, id, atom("_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32, 1, &value);
        }
        xcb_map_window(m_xcb, id);
        return id;
    }

    // Takes the clients bottom to top, as the property stores them, and returns once the server
    // has processed both changes.
    void publish(const std::vector<xcb_window_t>& bottomToTop, xcb_window_t active)
    {
        xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_CLIENT_LIST_STACKING"), XCB_ATOM_WINDOW,
            32, uint32_t(bottomToTop.size()), bottomToTop.data());
        xcb_change_property(
            m_xcb, XCB_PROP_MODE_REPLACE, m_root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &active);
        xcb_flush(m_xcb);
        free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr)); // round trip
    }

    testing::PrivateXServer m_server;
    std::optional<testing::EnvironmentVariable> m_display;
    xcb_connection_t* m_xcb = nullptr;
    xcb_window_t m_root = 0;
};

TEST_F(WindowSystemTest, ListsClientsFrontToBackWithPidFrameLayerAndActiveWindow)
{
    xcb_window_t back = window(QRect(10, 20, 300, 200), 4242);
    xcb_window_t dock = window(QRect(0, 0, 1280, 30), std::nullopt, "_NET_WM_WINDOW_TYPE_DOCK");
    xcb_window_t front = window(QRect(100, 50, 900, 700), 77);
    publish({ back, dock, front }, front);

    XcbWindowSystem system;
    std::optional<WindowList> list = system.windows();
    ASSERT_TRUE(list);
    EXPECT_EQ(list->active, front);
    ASSERT_EQ(list->windows.size(), 3);
    // The published order comes back reversed. The windows front and back carry no type and so
    // count as normal; the dock's type makes its flag false.
    EXPECT_EQ(list->windows[0], (WindowInfo { front, 77, QRect(100, 50, 900, 700), true }));
    EXPECT_EQ(list->windows[1], (WindowInfo { dock, std::nullopt, QRect(0, 0, 1280, 30), false }));
    EXPECT_EQ(list->windows[2], (WindowInfo { back, 4242, QRect(10, 20, 300, 200), true }));
}

TEST_F(WindowSystemTest, LeavesOutWindowsThatNoLongerExist)
{
    xcb_window_t kept = window(QRect(0, 0, 50, 50), 1);
    // 0x7fffff stands for a window that does not exist, so its geometry query fails.
    // XCB_WINDOW_NONE as the active window has to read as none active, not as id 0.
    publish({ kept, 0x7fffff }, XCB_WINDOW_NONE);

    std::optional<WindowList> list = XcbWindowSystem().windows();
    ASSERT_TRUE(list);
    EXPECT_FALSE(list->active);
    ASSERT_EQ(list->windows.size(), 1);
    EXPECT_EQ(list->windows[0].id, kept);
}

TEST_F(WindowSystemTest, NoWindowManagerMeansNoList)
{
    // Nothing was published, so the stacking property is missing: that means no list, not an empty
    // one.
    EXPECT_FALSE(XcbWindowSystem().windows());
}

TEST_F(WindowSystemTest, ReportsExtensionsOfTheDisplay)
{
    XcbWindowSystem system;
    EXPECT_TRUE(system.hasExtension("XTEST"));
    EXPECT_FALSE(system.hasExtension("NO-SUCH-EXTENSION"));
}

TEST_F(WindowSystemTest, KnowsACompositorByTheOwnerOfItsSelection)
{
    XcbWindowSystem system;
    EXPECT_FALSE(system.isCompositing());
    const xcb_window_t owner = window(QRect(0, 0, 1, 1), std::nullopt);
    // S0 names the selection of screen 0. The same object is asked before and after, so an answer
    // kept from the first call would fail.
    xcb_set_selection_owner(m_xcb, owner, atom("_NET_WM_CM_S0"), XCB_CURRENT_TIME);
    std::free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
    EXPECT_TRUE(system.isCompositing());
}

TEST_F(WindowSystemTest, ReportsOtherWindowsRestackedButNotTheIgnoredOnes)
{
    StackWatch watch;
    int restacked = 0;
    QObject::connect(&watch, &StackWatch::restacked, [&] { ++restacked; });
    const xcb_window_t ignored = window(QRect(0, 0, 10, 10), std::nullopt);
    auto roundTrip = [&] {
        std::free(xcb_get_input_focus_reply(m_xcb, xcb_get_input_focus(m_xcb), nullptr));
        testing::drainEvents();
    };
    // Waits for a first signal so that the watch is known to be listening; otherwise the silence
    // expected below would prove nothing.
    ASSERT_TRUE(testing::waitUntil([&] {
        roundTrip();
        return restacked > 0;
    })) << "a window mapped";
    watch.ignore(ignored);
    roundTrip();
    restacked = 0;
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(m_xcb, ignored, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    roundTrip();
    roundTrip();
    EXPECT_EQ(restacked, 0);
    // A window that is not ignored still has to be reported, so ignoring one must not silence the
    // others.
    const xcb_window_t other = window(QRect(0, 0, 10, 10), std::nullopt);
    xcb_configure_window(m_xcb, other, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    EXPECT_TRUE(testing::waitUntil([&] {
        roundTrip();
        return restacked > 0;
    }));
}

TEST(WindowSystemWithoutDisplay, AnswersNothing)
{
    const testing::EnvironmentVariable display("DISPLAY", QByteArray());
    // Building the object needs no display, since it connects at the first call.
    XcbWindowSystem system;
    EXPECT_FALSE(system.windows());
    EXPECT_FALSE(system.hasExtension("XTEST"));
}

} // namespace
} // namespace veltrin::platform
