/*
 * Turns key codes and modifier bits into display text by scanning two constant tables from the
 * top. names() gathers the modifiers' names and then the key's, and display() joins that list. No
 * state is kept between calls.
 */
#include "platform/input/KeyNames.hpp"

#include "platform/input/KeyEvent.hpp"

#include <utility>

namespace veltrin::platform {
namespace {

struct Named {
    quint16 keyCode;
    const char16_t* name;
};

// Keys named by what a PC keyboard prints on them. Insert sits where a
// Help key would, and Delete is the forward delete.
constexpr Named named[] = {
    { 36, u"Return" },
    { 48, u"Tab" },
    { 49, u"Space" },
    { 51, u"Backspace" },
    { 114, u"Insert" },
    { 117, u"Delete" },
    { 115, u"Home" },
    { 119, u"End" },
    { 116, u"Page Up" },
    { 121, u"Page Down" },
    { 123, u"Left" },
    { 124, u"Right" },
    { 125, u"Down" },
    { 126, u"Up" },
    { 122, u"F1" },
    { 120, u"F2" },
    { 99, u"F3" },
    { 118, u"F4" },
    { 96, u"F5" },
    { 97, u"F6" },
    { 98, u"F7" },
    { 100, u"F8" },
    { 101, u"F9" },
    { 109, u"F10" },
    { 103, u"F11" },
    { 111, u"F12" },
    { 105, u"F13" },
    { 107, u"F14" },
    { 113, u"F15" },
    { 106, u"F16" },
    { 64, u"F17" },
    { 79, u"F18" },
    { 80, u"F19" },
    { 90, u"F20" },
};

struct Modifier {
    quint64 flag;
    const char16_t* name;
};

// The row order is the reading order: modifiers() walks the table from the top, so moving a row
// changes how shortcuts read.
constexpr Modifier modifierNames[] = {
    { ModifierFlags::function, u"Right Ctrl" },
    { ModifierFlags::control, u"Ctrl" },
    { ModifierFlags::option, u"Alt" },
    { ModifierFlags::shift, u"Shift" },
    { ModifierFlags::command, u"Super" },
};

} // namespace

QStringList KeyNames::modifiers(quint64 modifiers)
{
    QStringList names;
    for (const Modifier& modifier : modifierNames) {
        if (modifiers & modifier.flag)
            names.append(QString::fromUtf16(modifier.name));
    }
    return names;
}

// The table is searched first, so Space reads as its name and not as a blank character. Any other
// key falls back to `character` in upper case ("d" gives "D"); an empty one stays empty, which
// names() takes as no name.
QString KeyNames::key(quint16 keyCode, const QString& character)
{
    for (const Named& key : named) {
        if (key.keyCode == keyCode)
            return QString::fromUtf16(key.name);
    }
    return character.toUpper();
}

QStringList KeyNames::names(quint64 modifiers, std::optional<quint16> keyCode, const QString& character)
{
    // Qualified because the parameter of the same name hides the function.
    QStringList names = KeyNames::modifiers(modifiers);
    // A key with neither a name nor a character has nothing to read.
    if (keyCode) {
        if (QString name = key(*keyCode, character); !name.isEmpty())
            names.append(std::move(name));
    }
    return names;
}

QString KeyNames::display(quint64 modifiers, std::optional<quint16> keyCode, const QString& character)
{
    // Flags 0xC0000 hold the bits 0x40000 and 0x80000 and read "Ctrl+Alt"; no flags and no key
    // give an empty string.
    return names(modifiers, keyCode, character).join(u'+');
}

} // namespace veltrin::platform
