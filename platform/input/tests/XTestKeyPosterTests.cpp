// Synthetic keys on the test's own X server, seen by a window of a second
// client that holds the focus.

#include "platform/input/XTestKeyPoster.hpp"

#include "tests/support/XTestKeyboard.hpp"

#include <gtest/gtest.h>

// After GoogleTest, whose None Xlib's macro would replace.
#include <X11/Xlib.h>

namespace veltrin::platform {
namespace {

constexpr quint8 leftControl = 37;
constexpr quint8 leftShift = 50;
constexpr quint8 v = 55;
constexpr quint8 returnKey = 36;
constexpr quint8 insert = 118;
constexpr quint8 rightControl = 105;

// The keys the server has down.
std::vector<quint8> held()
{
    Display* display = XOpenDisplay(nullptr);
    char keys[32] = {};
    XQueryKeymap(display, keys);
    XCloseDisplay(display);
    std::vector<quint8> down;
    for (int code = 8; code < 256; ++code) {
        if (keys[code / 8] & (1 << (code % 8)))
            down.push_back(quint8(code));
    }
    return down;
}

class XTestKeyPosterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!keyboard.isConnected())
            GTEST_SKIP() << "needs an X server with XTest (with-xvfb.sh)";
        keyboard.focusWindow();
    }

    testing::XTestKeyboard keyboard;
    XTestKeyPoster poster;
};

TEST_F(XTestKeyPosterTest, PastesWithControlVControlShiftVOrShiftInsert)
{
    EXPECT_TRUE(poster.canPost());
    ASSERT_TRUE(poster.paste(KeyPoster::Paste::controlV));
    ASSERT_TRUE(poster.paste(KeyPoster::Paste::controlShiftV));
    ASSERT_TRUE(poster.paste(KeyPoster::Paste::shiftInsert));
    ASSERT_TRUE(poster.pressReturn());
    EXPECT_EQ(keyboard.windowPresses(),
        (std::vector<quint8> { leftControl, v, leftControl, leftShift, v, leftShift, insert, returnKey }));
    EXPECT_TRUE(held().empty());
}

TEST_F(XTestKeyPosterTest, ReleasesTheShortcutsHeldModifiersFirst)
{
    keyboard.press(rightControl);
    keyboard.press(leftShift);
    ASSERT_TRUE(poster.paste(KeyPoster::Paste::controlV));
    EXPECT_EQ(keyboard.windowPresses(), (std::vector<quint8> { rightControl, leftShift, leftControl, v }));
    EXPECT_TRUE(held().empty());
}

// Keys posted while another client holds the keyboard would reach that
// client: the poster tells, for a grab and for a popup that took the focus.
TEST_F(XTestKeyPosterTest, TellsWhenAnotherClientHoldsTheKeyboard)
{
    EXPECT_FALSE(poster.isKeyboardGrabbed());
    ASSERT_TRUE(keyboard.grabKeyboard());
    EXPECT_TRUE(poster.isKeyboardGrabbed());
    EXPECT_TRUE(poster.isKeyboardGrabbed()) << "asking leaves the grab where it was";
    keyboard.ungrabKeyboard();
    EXPECT_FALSE(poster.isKeyboardGrabbed());
    // Asking took no grab that lingers: the other client can grab again.
    ASSERT_TRUE(keyboard.grabKeyboard());
    keyboard.ungrabKeyboard();

    keyboard.focusPopup();
    EXPECT_TRUE(poster.isKeyboardGrabbed());
}

} // namespace
} // namespace veltrin::platform
