#pragma once
// The dictation shortcut: the modifier keys that must be down, optionally
// with one ordinary key. Kept as text under the setting "dictationShortcut"
// (rawValue(), from()); the monitor (Hotkey) matches key events against it.
// The default is the function key alone, which is the right Control key here.
//
// Stored text: the modifier flags as a decimal number, the key code or "-",
// and the character, joined by single spaces ("8388608 - " is the default;
// option + Space is "524288 49  ", its character a space). The flags and key
// codes are the application's own (platform/input/KeyEvent.hpp, KeyCodes.hpp),
// so stored values keep their meaning on every layout. Plain value.
//
// Only a shortcut the recorder could make is ever read back (from() answers
// none for any other): a key with at least one modifier, other than Escape
// (which ends recording) and the application's own window shortcuts, or
// modifiers alone, the function key by itself or two or more together.

#include "platform/input/KeyEvent.hpp"

#include <QString>

#include <optional>

namespace veltrin {

class Shortcut {
public:
    // The flags a shortcut can hold; every other bit is dropped.
    static constexpr quint64 recordable = platform::ModifierFlags::function | platform::ModifierFlags::command
        | platform::ModifierFlags::option | platform::ModifierFlags::control | platform::ModifierFlags::shift;
    // The one modifier that may form a shortcut alone; any other modifier-only
    // shortcut needs at least two modifiers.
    static constexpr quint64 alone = platform::ModifierFlags::function;

    // The function key alone; also what a default-made shortcut is.
    [[nodiscard]] static Shortcut standard() { return Shortcut(alone, std::nullopt, {}); }
    Shortcut()
        : Shortcut(alone, std::nullopt, {})
    {
    }

    // `modifiers` is masked with `recordable`.
    Shortcut(quint64 modifiers, std::optional<quint16> keyCode, QString character);
    // The shortcut a recorded key-down event makes: its recordable flags, its
    // key code and its characters.
    [[nodiscard]] static Shortcut from(const platform::KeyEvent& keyDown);

    // The stored text, and back; from() answers none for text that is not
    // one, and for a shortcut that is not recordable.
    [[nodiscard]] QString rawValue() const;
    [[nodiscard]] static std::optional<Shortcut> from(const QString& rawValue);

    // Whether the recorder may take it (the rule above).
    [[nodiscard]] bool isRecordable() const;
    // One of the application's own window shortcuts, which would act in its
    // windows as well as dictate: Ctrl+Q (quit; the right Control key, the
    // function modifier, is a Control key to the window too) and Alt+Left
    // (back).
    [[nodiscard]] bool isReserved() const;

    [[nodiscard]] quint64 modifiers() const { return m_modifiers; }
    [[nodiscard]] std::optional<quint16> keyCode() const { return m_keyCode; }
    [[nodiscard]] const QString& character() const { return m_character; }

    // What the user reads, as desktop shortcut editors show it: "Right Ctrl",
    // "Alt+Space", "Ctrl+Shift+A", "Right Ctrl+Left" (platform/input/KeyNames;
    // the function modifier is the right Control key, which Hotkey needs held
    // for such a shortcut, before an arrow too).
    [[nodiscard]] QString display() const;
    // The ordinary key's printed name ("Space", "F5", "A"); empty for a
    // modifier-only shortcut.
    [[nodiscard]] QString keyName() const;

    // Equal exactly when the stored texts are: the text holds every field as is.
    friend bool operator==(const Shortcut&, const Shortcut&) = default;

private:
    quint64 m_modifiers; // a subset of recordable
    std::optional<quint16> m_keyCode; // absent for a modifier-only shortcut
    QString m_character; // the key's characters ignoring modifiers; empty for a modifier-only shortcut
};

} // namespace veltrin
