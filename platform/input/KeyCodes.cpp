#include "platform/input/KeyCodes.hpp"

#include <array>

namespace veltrin::platform {
namespace {

// X key code (evdev + 8) to the application's key code, in evdev order.
constexpr std::array<KeyCodes::Entry, 109> table { {
    { 9, 53 }, // Escape
    { 10, 18 }, { 11, 19 }, { 12, 20 }, { 13, 21 }, { 14, 23 }, // 1 2 3 4 5
    { 15, 22 }, { 16, 26 }, { 17, 28 }, { 18, 25 }, { 19, 29 }, // 6 7 8 9 0
    { 20, 27 }, // -
    { 21, 24 }, // =
    { 22, 51 }, // Backspace
    { 23, 48 }, // Tab
    { 24, 12 }, { 25, 13 }, { 26, 14 }, { 27, 15 }, { 28, 17 }, // Q W E R T
    { 29, 16 }, { 30, 32 }, { 31, 34 }, { 32, 31 }, { 33, 35 }, // Y U I O P
    { 34, 33 }, // [
    { 35, 30 }, // ]
    { 36, 36 }, // Return
    { 37, 59 }, // left Control: control
    { 38, 0 }, { 39, 1 }, { 40, 2 }, { 41, 3 }, { 42, 5 }, // A S D F G
    { 43, 4 }, { 44, 38 }, { 45, 40 }, { 46, 37 }, // H J K L
    { 47, 41 }, // ;
    { 48, 39 }, // '
    { 49, 50 }, // `
    { 50, 56 }, // left Shift
    { 51, 42 }, // backslash
    { 52, 6 }, { 53, 7 }, { 54, 8 }, { 55, 9 }, { 56, 11 }, // Z X C V B
    { 57, 45 }, { 58, 46 }, // N M
    { 59, 43 }, // ,
    { 60, 47 }, // .
    { 61, 44 }, // /
    { 62, 60 }, // right Shift
    { 63, 67 }, // keypad *
    { 64, 58 }, // left Alt: option
    { 65, 49 }, // Space
    { 66, 57 }, // Caps Lock
    { 67, 122 }, { 68, 120 }, { 69, 99 }, { 70, 118 }, { 71, 96 }, // F1 to F5
    { 72, 97 }, { 73, 98 }, { 74, 100 }, { 75, 101 }, { 76, 109 }, // F6 to F10
    { 79, 89 }, { 80, 91 }, { 81, 92 }, // keypad 7 8 9
    { 82, 78 }, // keypad -
    { 83, 86 }, { 84, 87 }, { 85, 88 }, // keypad 4 5 6
    { 86, 69 }, // keypad +
    { 87, 83 }, { 88, 84 }, { 89, 85 }, // keypad 1 2 3
    { 90, 82 }, // keypad 0
    { 91, 65 }, // keypad .
    { 94, 10 }, // the key beside left Shift on ISO keyboards
    { 95, 103 }, { 96, 111 }, // F11 F12
    { 104, 76 }, // keypad Enter
    { 105, 63 }, // right Control: function
    { 106, 75 }, // keypad /
    { 108, 61 }, // right Alt
    { 110, 115 }, // Home
    { 111, 126 }, // Up
    { 112, 116 }, // Page Up
    { 113, 123 }, // Left
    { 114, 124 }, // Right
    { 115, 119 }, // End
    { 116, 125 }, // Down
    { 117, 121 }, // Page Down
    { 118, 114 }, // Insert, as Help
    { 119, 117 }, // Delete (forward)
    { 125, 81 }, // keypad =
    { 133, 55 }, // left Super: command
    { 134, 54 }, // right Super
    { 191, 105 }, { 192, 107 }, { 193, 113 }, { 194, 106 }, // F13 to F16
    { 195, 64 }, { 196, 79 }, { 197, 80 }, { 198, 90 }, // F17 to F20
} };

struct Lookup {
    std::array<qint32, 256> byX {};
    std::array<qint32, 128> byKey {};
    constexpr Lookup()
    {
        byX.fill(-1);
        byKey.fill(-1);
        for (const KeyCodes::Entry& entry : table) {
            byX[entry.x] = entry.key;
            byKey[entry.key] = entry.x;
        }
    }
};
constexpr Lookup lookup;

} // namespace

std::optional<quint16> KeyCodes::key(quint8 xKeyCode)
{
    const qint32 code = lookup.byX[xKeyCode];
    return code < 0 ? std::nullopt : std::optional<quint16>(quint16(code));
}

std::optional<quint8> KeyCodes::x(quint16 keyCode)
{
    if (keyCode >= lookup.byKey.size() || lookup.byKey[keyCode] < 0)
        return std::nullopt;
    return quint8(lookup.byKey[keyCode]);
}

std::span<const KeyCodes::Entry> KeyCodes::entries()
{
    return table;
}

} // namespace veltrin::platform
