#pragma once
// One key event of the keyboard as the dictation shortcut sees it: a key went
// down or up, or the set of held modifier keys changed. Key codes are the
// application's own, layout-independent codes (KeyCodes.hpp); modifier flags
// are the ModifierFlags bits of the modifier keys held once the event is
// applied. Plain values.

#include <QString>
#include <QtGlobal>

#include <optional>

namespace veltrin::platform {

// The modifier flags the application knows. Caps Lock and Num Lock are never
// among them.
namespace ModifierFlags {
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000; // the left Control key
inline constexpr quint64 option = 0x80000; // Alt
inline constexpr quint64 command = 0x100000; // Super
inline constexpr quint64 function = 0x800000; // the right Control key ("fn")
} // namespace ModifierFlags

struct KeyEvent {
    // A modifier key going down or up is a flags change, never a key down or up.
    enum class Type { keyDown, keyUp, flagsChanged };

    Type type = Type::keyDown;
    std::optional<quint16> keyCode; // absent for a key KeyCodes has no code for
    quint64 modifierFlags = 0; // ModifierFlags bits held after this event
    bool isRepeat = false; // a key down of a key that was already down
    double timestamp = 0; // seconds on the continuous clock, taken when the event arrived
    // The key's text at the first level of the current layout group, modifiers
    // ignored ("a" with Shift held too); empty for flags changes and for keys
    // without text.
    QString characters;

    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

} // namespace veltrin::platform
