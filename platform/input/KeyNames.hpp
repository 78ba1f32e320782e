#pragma once
// The names a user reads for keys, as desktop shortcut editors print them:
// the modifiers "Right Ctrl" (the function modifier), "Ctrl", "Alt", "Shift"
// and "Super", in that order; then the ordinary key by its printed name
// ("Return", "Page Up", "F5", "Left"), any other key as its character in
// upper case. A shortcut reads as its names joined by "+". Key codes and
// modifier flags are the application's own (KeyCodes.hpp, KeyEvent.hpp).
// Pure, any thread.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

namespace veltrin::platform {

class KeyNames {
public:
    // The names of the ModifierFlags bits set in `modifiers`, in reading order.
    [[nodiscard]] static QStringList modifiers(quint64 modifiers);
    // The ordinary key's name; `character` is the key's text, for keys
    // without a name of their own.
    [[nodiscard]] static QString key(quint16 keyCode, const QString& character);
    // Every name of a shortcut: the modifiers, then the key when there is one
    // and it has a name or a character.
    [[nodiscard]] static QStringList names(quint64 modifiers, std::optional<quint16> keyCode, const QString& character);
    // The names joined by "+": "Ctrl+Alt+D", "Right Ctrl".
    [[nodiscard]] static QString display(quint64 modifiers, std::optional<quint16> keyCode, const QString& character);
};

} // namespace veltrin::platform
