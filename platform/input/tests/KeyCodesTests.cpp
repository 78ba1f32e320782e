/*
 * Checks the two-way table between X key codes and the application's key codes against a second
 * copy of it, keyed by evdev code. One test looks up each expected pair in both directions,
 * another walks the table itself for repeated codes, and the last asks for codes that are in
 * neither column. The tests share nothing but the constant map and the table, so they can run in
 * any order.
 */
#include "platform/input/KeyCodes.hpp"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <map>
#include <set>

namespace veltrin::platform {
namespace {

// The table again, written from the kernel's key names (an X key code is the
// evdev code plus 8) and the application's key codes, so a slip in either
// column of the table shows.
const std::map<int, quint16> expected {
    { KEY_A, 0 },
    { KEY_S, 1 },
    { KEY_D, 2 },
    { KEY_F, 3 },
    { KEY_H, 4 },
    { KEY_G, 5 },
    { KEY_Z, 6 },
    { KEY_X, 7 },
    { KEY_C, 8 },
    { KEY_V, 9 },
    { KEY_102ND, 10 },
    { KEY_B, 11 },
    { KEY_Q, 12 },
    { KEY_W, 13 },
    { KEY_E, 14 },
    { KEY_R, 15 },
    { KEY_Y, 16 },
    { KEY_T, 17 },
    { KEY_1, 18 },
    { KEY_2, 19 },
    { KEY_3, 20 },
    { KEY_4, 21 },
    { KEY_6, 22 },
    { KEY_5, 23 },
    { KEY_EQUAL, 24 },
    { KEY_9, 25 },
    { KEY_7, 26 },
    { KEY_MINUS, 27 },
    { KEY_8, 28 },
    { KEY_0, 29 },
    { KEY_RIGHTBRACE, 30 },
    { KEY_O, 31 },
    { KEY_U, 32 },
    { KEY_LEFTBRACE, 33 },
    { KEY_I, 34 },
    { KEY_P, 35 },
    { KEY_ENTER, 36 },
    { KEY_L, 37 },
    { KEY_J, 38 },
    { KEY_APOSTROPHE, 39 },
    { KEY_K, 40 },
    { KEY_SEMICOLON, 41 },
    { KEY_BACKSLASH, 42 },
    { KEY_COMMA, 43 },
    { KEY_SLASH, 44 },
    { KEY_N, 45 },
    { KEY_M, 46 },
    { KEY_DOT, 47 },
    { KEY_TAB, 48 },
    { KEY_SPACE, 49 },
    { KEY_GRAVE, 50 },
    { KEY_BACKSPACE, 51 },
    { KEY_ESC, 53 },
    { KEY_RIGHTMETA, 54 },
    { KEY_LEFTMETA, 55 },
    { KEY_LEFTSHIFT, 56 },
    { KEY_CAPSLOCK, 57 },
    { KEY_LEFTALT, 58 },
    { KEY_LEFTCTRL, 59 },
    { KEY_RIGHTSHIFT, 60 },
    { KEY_RIGHTALT, 61 },
    { KEY_RIGHTCTRL, 63 },
    { KEY_F17, 64 },
    { KEY_KPDOT, 65 },
    { KEY_KPASTERISK, 67 },
    { KEY_KPPLUS, 69 },
    { KEY_KPSLASH, 75 },
    { KEY_KPENTER, 76 },
    { KEY_KPMINUS, 78 },
    { KEY_F18, 79 },
    { KEY_F19, 80 },
    { KEY_KPEQUAL, 81 },
    { KEY_KP0, 82 },
    { KEY_KP1, 83 },
    { KEY_KP2, 84 },
    { KEY_KP3, 85 },
    { KEY_KP4, 86 },
    { KEY_KP5, 87 },
    { KEY_KP6, 88 },
    { KEY_KP7, 89 },
    { KEY_F20, 90 },
    { KEY_KP8, 91 },
    { KEY_KP9, 92 },
    { KEY_F5, 96 },
    { KEY_F6, 97 },
    { KEY_F7, 98 },
    { KEY_F3, 99 },
    { KEY_F8, 100 },
    { KEY_F9, 101 },
    { KEY_F11, 103 },
    { KEY_F13, 105 },
    { KEY_F16, 106 },
    { KEY_F14, 107 },
    { KEY_F10, 109 },
    { KEY_F12, 111 },
    { KEY_F15, 113 },
    { KEY_INSERT, 114 },
    { KEY_HOME, 115 },
    { KEY_PAGEUP, 116 },
    { KEY_DELETE, 117 },
    { KEY_F4, 118 },
    { KEY_END, 119 },
    { KEY_F2, 120 },
    { KEY_PAGEDOWN, 121 },
    { KEY_F1, 122 },
    { KEY_LEFT, 123 },
    { KEY_RIGHT, 124 },
    { KEY_DOWN, 125 },
    { KEY_UP, 126 },
};

TEST(KeyCodes, MapsEveryEntryBothWays)
{
    // The loop below looks up expected pairs only, so an extra entry in the table would go unseen
    // without this count. An evdev key listed twice above also shows here, as std::map drops the
    // second.
    ASSERT_EQ(KeyCodes::entries().size(), expected.size());
    for (const auto& [evdev, key] : expected) {
        // KEY_A is 30, so its X key code is 38 and its key code 0. The highest evdev code listed,
        // KEY_F20 at 190, gives 198, which still fits in a quint8.
        const quint8 x = quint8(evdev + 8);
        // Without the cast to int the message would print the quint8 as a character.
        EXPECT_EQ(KeyCodes::key(x), key) << "X key code " << int(x);
        EXPECT_EQ(KeyCodes::x(key), x) << "key code " << key;
    }
}

TEST(KeyCodes, HoldsEachCodeOnce)
{
    std::set<int> xs, keys;
    for (const KeyCodes::Entry& entry : KeyCodes::entries()) {
        // insert() gives false in second when the code is already in the set, so the message names
        // the repeated code.
        EXPECT_TRUE(xs.insert(entry.x).second) << "X key code " << int(entry.x);
        EXPECT_TRUE(keys.insert(entry.key).second) << "key code " << entry.key;
    }
}

// Having no code is an empty optional and not 0, because 0 is a real key code, that of A.
TEST(KeyCodes, KeysOutsideTheTableHaveNoCode)
{
    EXPECT_EQ(KeyCodes::key(KEY_NUMLOCK + 8), std::nullopt);
    EXPECT_EQ(KeyCodes::key(KEY_COMPOSE + 8), std::nullopt);
    EXPECT_EQ(KeyCodes::key(0), std::nullopt);
    EXPECT_EQ(KeyCodes::key(255), std::nullopt);
    EXPECT_EQ(KeyCodes::x(62), std::nullopt); // right Control's own code: that key is the function key here
    // One past the highest key code in the table, 126 for the up arrow.
    EXPECT_EQ(KeyCodes::x(127), std::nullopt);
    EXPECT_EQ(KeyCodes::x(65535), std::nullopt);
}

} // namespace
} // namespace veltrin::platform
