#pragma once
// The one table between X key codes (the evdev key position plus 8, the same
// on every layout) and the application's key codes, which stored shortcuts
// keep. The modifier keys map as command = Super, option = Alt, control = left
// Control, shift = Shift and function = right Control; Caps Lock has its code
// too (it never counts as a modifier). Keys outside the table have no code.

#include <QtGlobal>

#include <optional>
#include <span>

namespace veltrin::platform {

class KeyCodes {
public:
    struct Entry {
        quint8 x; // X key code
        quint16 key; // the application's key code
    };

    [[nodiscard]] static std::optional<quint16> key(quint8 xKeyCode);
    [[nodiscard]] static std::optional<quint8> x(quint16 keyCode);
    // Every entry, each X code and each key code once.
    [[nodiscard]] static std::span<const Entry> entries();

    static constexpr quint16 escape = 53;
};

} // namespace veltrin::platform
