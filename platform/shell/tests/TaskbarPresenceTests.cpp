// The taskbar presence on a private X server (tests/support/with-xvfb.sh).
// This test plays the window manager on a connection of its own: it sees the
// state messages sent to the root window and answers them as an EWMH window
// manager does (only for windows it manages, that is mapped ones), and it
// drops _NET_WM_STATE when a window is withdrawn.

#include "platform/shell/TaskbarPresence.hpp"

#include "tests/support/EventLoop.hpp"

#include <QGuiApplication>
#include <QWindow>

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace veltrin::platform {
namespace {

using veltrin::testing::waitUntil;

// xcb hands out replies and events from malloc, so they must go back through free, not delete.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

// The fixture is both the test's window and its window manager. Nothing answers a state message by
// itself: a test has to call manage(), usually inside waitUntil, for maps, unmaps and messages to
// take effect. m_managed decides whose messages count, and m_messages keeps the accepted ones for
// the checks.
class TaskbarPresenceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QGuiApplication::platformName() != QStringLiteral("xcb"))
            GTEST_SKIP() << "needs an X server (run through with-xvfb.sh)";
        m_xcb = xcb_connect(nullptr, nullptr);
        ASSERT_FALSE(xcb_connection_has_error(m_xcb));
        m_root = xcb_setup_roots_iterator(xcb_get_setup(m_xcb)).data->root;
        // Substructure notify, not redirect: maps go through at once, and the
        // state messages (sent with both masks) still arrive here.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_xcb, m_root, XCB_CW_EVENT_MASK, &mask);
        // The event mask must be in force before the window can be mapped; a missed map event
        // would leave the window out of m_managed and its messages ignored.
        roundTrip();
        m_window = std::make_unique<QWindow>();
        m_window->setGeometry(100, 100, 320, 200);
    }

    void TearDown() override
    {
        m_window.reset();
        // A skipped SetUp leaves the connection null and the window unmade, and TearDown still
        // runs.
        if (m_xcb)
            xcb_disconnect(m_xcb);
    }

    xcb_atom_t atom(const char* name)
    {
        const Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(m_xcb, xcb_intern_atom(m_xcb, 0, uint16_t(std::strlen(name)), name), nullptr));
        return reply->atom;
    }

    static void roundTrip(xcb_connection_t* xcb)
    {
        // Requests are only queued until something flushes them. Waiting for a reply, whatever it
        // says, sends them, and as the server handles one connection's requests in order, the
        // earlier ones are done when it arrives.
        std::free(xcb_get_input_focus_reply(xcb, xcb_get_input_focus(xcb), nullptr));
    }
    void roundTrip() { roundTrip(m_xcb); }
    // The program writes on a connection of its own: a round trip there puts
    // what it sent on the server before this connection reads it back.
    static void programRoundTrip()
    {
        roundTrip(qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection());
    }

    // winId() creates the native window when there is none yet, which lets a test read and write
    // the property before the first show.
    xcb_window_t id() { return xcb_window_t(m_window->winId()); }

    std::vector<xcb_atom_t> states()
    {
        // Without this, a property the program has just written could still be on its way, and the
        // old list would be read.
        programRoundTrip();
        const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
            m_xcb, xcb_get_property(m_xcb, 0, id(), atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 0, 1024), nullptr));
        // A missing property comes back with type none, so it reads as an empty list, the same as
        // a property holding no atoms.
        if (!reply || reply->type != XCB_ATOM_ATOM)
            return {};
        const auto* data = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
        // The length is in bytes and an atom takes four: 8 bytes give two states.
        std::vector<xcb_atom_t> list(data, data + xcb_get_property_value_length(reply.get()) / sizeof(xcb_atom_t));
        // The order of atoms in the property carries no meaning, so lists are compared sorted.
        std::ranges::sort(list);
        return list;
    }

    void setStates(std::vector<xcb_atom_t> list)
    {
        xcb_change_property(m_xcb, XCB_PROP_MODE_REPLACE, id(), atom("_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
            uint32_t(list.size()), list.data());
        // The program reads the property on its own connection, so the write has to be on the
        // server before the test goes on.
        roundTrip();
    }

    std::vector<xcb_atom_t> sorted(std::vector<xcb_atom_t> list)
    {
        std::ranges::sort(list);
        return list;
    }

    bool mapped()
    {
        const Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(m_xcb, xcb_get_window_attributes(m_xcb, id()), nullptr));
        // Anything but unmapped counts, also a mapped window that cannot be seen because an
        // ancestor is unmapped.
        return reply && reply->map_state != XCB_MAP_STATE_UNMAPPED;
    }

    // Handles what reached the window manager so far, as an EWMH one would.
    void manage()
    {
        // Polling does not block: the loop ends at the first moment with no event waiting, so
        // callers repeat manage() until their condition holds.
        while (Reply<xcb_generic_event_t> event { xcb_poll_for_event(m_xcb) }) {
            // The top bit marks an event sent by another client, as state messages are. A client
            // message is type 33 and arrives as 161; 161 & 0x7f is 33 again.
            const uint8_t type = event->response_type & 0x7f;
            if (type == XCB_CLIENT_MESSAGE) {
                const auto* message = reinterpret_cast<const xcb_client_message_event_t*>(event.get());
                // An unmanaged window's message is dropped before it is recorded, so a change sent
                // too early has no effect and does not show in m_messages.
                if (message->type != atom("_NET_WM_STATE") || !m_managed.contains(message->window))
                    continue;
                m_messages.push_back(*message);
                const uint32_t action = message->data.data32[0];
                std::vector<xcb_atom_t> list = states();
                // One message can carry two states; an unused second place holds none.
                for (const xcb_atom_t state : { message->data.data32[1], message->data.data32[2] }) {
                    if (state == XCB_ATOM_NONE)
                        continue;
                    const bool has = std::ranges::find(list, state) != list.end();
                    // Action 0 removes, 1 adds and 2 toggles. Toggling a state the list has gives
                    // want = false, so it is erased below and not put back.
                    const bool want = action == 1 || (action == 2 && !has);
                    // Erasing first keeps the list free of duplicates when a state that is already
                    // there is added.
                    std::erase(list, state);
                    if (want)
                        list.push_back(state);
                }
                setStates(list);
            } else if (type == XCB_MAP_NOTIFY) {
                m_managed.insert(reinterpret_cast<const xcb_map_notify_event_t*>(event.get())->window);
            } else if (type == XCB_UNMAP_NOTIFY) {
                const auto* unmap = reinterpret_cast<const xcb_unmap_notify_event_t*>(event.get());
                // From here on the window's messages are ignored until it is mapped again.
                m_managed.erase(unmap->window);
                xcb_delete_property(m_xcb, unmap->window, atom("_NET_WM_STATE"));
                roundTrip();
            }
        }
    }

    void showAndWait()
    {
        m_window->show();
        // The map event may still be waiting when this returns. That does no harm: events are read
        // in order, so a later manage() takes the map before any state message sent after it.
        ASSERT_TRUE(waitUntil([&] {
            manage();
            return mapped();
        }));
    }

    xcb_connection_t* m_xcb = nullptr;
    xcb_window_t m_root = 0;
    std::unique_ptr<QWindow> m_window;
    // Accepted state messages in order of arrival; back() is the latest.
    std::vector<xcb_client_message_event_t> m_messages;
    std::set<xcb_window_t> m_managed;
};

// The window is never shown here, so each change has to reach the property directly. The cases
// share one window, and each starts by replacing the whole property, so none depends on the one
// before.
TEST_F(TaskbarPresenceTest, WritesTheStateOfAnUnmappedWindowAndKeepsOtherStates)
{
    const xcb_atom_t above = atom("_NET_WM_STATE_ABOVE");
    const xcb_atom_t taskbar = atom("_NET_WM_STATE_SKIP_TASKBAR");
    const xcb_atom_t pager = atom("_NET_WM_STATE_SKIP_PAGER");
    struct Case {
        const char* name;
        std::vector<xcb_atom_t> before;
        bool shown;
        std::vector<xcb_atom_t> after;
    };
    const std::vector<Case> cases {
        { "hide a plain window", {}, false, { taskbar, pager } },
        { "hide keeps another state", { above }, false, { above, taskbar, pager } },
        { "hide twice adds nothing", { taskbar, pager }, false, { taskbar, pager } },
        { "hide completes half a skip", { pager }, false, { taskbar, pager } },
        { "show removes both skips only", { taskbar, above, pager }, true, { above } },
        { "show a plain window", {}, true, {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setStates(c.before);
        EXPECT_TRUE(TaskbarPresence::apply(*m_window, c.shown));
        // The expected list is sorted like the one read, so the table may name states in any
        // order.
        EXPECT_EQ(states(), sorted(c.after));
        EXPECT_EQ(TaskbarPresence::isSkipped(*m_window), !c.shown);
    }
    EXPECT_TRUE(m_messages.empty());
}

TEST_F(TaskbarPresenceTest, AHiddenPresenceSurvivesTheFirstShow)
{
    // The presence is made before the window is mapped, so the states must already be in the
    // property when the window manager takes the window over.
    TaskbarPresence presence(*m_window, false);
    showAndWait();
    EXPECT_TRUE(TaskbarPresence::isSkipped(*m_window));
}

TEST_F(TaskbarPresenceTest, AMappedWindowChangesThroughTheWindowManager)
{
    showAndWait();
    // Rules out a skip state left from the start, so that the wait below can only end through the
    // change.
    ASSERT_FALSE(TaskbarPresence::isSkipped(*m_window));

    TaskbarPresence presence(*m_window, false);
    ASSERT_TRUE(waitUntil([&] {
        manage();
        return TaskbarPresence::isSkipped(*m_window);
    }));
    // Both skip states must travel in one message, not in one each.
    ASSERT_EQ(m_messages.size(), 1);
    // This refers into the vector, which a later manage() may reallocate; it is not used after
    // setShown() below.
    const xcb_client_message_event_t& message = m_messages.front();
    EXPECT_EQ(message.window, id());
    EXPECT_EQ(message.format, 32);
    EXPECT_EQ(message.data.data32[0], 1); // add
    EXPECT_EQ(message.data.data32[1], atom("_NET_WM_STATE_SKIP_TASKBAR"));
    EXPECT_EQ(message.data.data32[2], atom("_NET_WM_STATE_SKIP_PAGER"));
    EXPECT_EQ(message.data.data32[3], 1); // from an application

    presence.setShown(true);
    ASSERT_TRUE(waitUntil([&] {
        manage();
        return !TaskbarPresence::isSkipped(*m_window);
    }));
    EXPECT_EQ(m_messages.back().data.data32[0], 0); // remove
}

TEST_F(TaskbarPresenceTest, AHiddenPresenceComesBackWhenTheWindowIsShownAgain)
{
    TaskbarPresence presence(*m_window, false);
    showAndWait();
    ASSERT_TRUE(TaskbarPresence::isSkipped(*m_window));

    m_window->hide();
    // Waiting for the unmap alone would not do: states left from the first show would satisfy the
    // last check without being written again.
    ASSERT_TRUE(waitUntil([&] {
        manage();
        return !mapped() && !TaskbarPresence::isSkipped(*m_window);
    })) << "the window manager drops the state of a withdrawn window";

    showAndWait();
    // Polling with manage() accepts either way the states can come back, in the property before
    // the map or by a message after it.
    EXPECT_TRUE(waitUntil([&] {
        manage();
        return TaskbarPresence::isSkipped(*m_window);
    }));
}

} // namespace
} // namespace veltrin::platform
