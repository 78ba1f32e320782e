#include "dictation/Shortcut.hpp"

#include <QStringList>

#include <limits>
#include <utility>

namespace veltrin {
namespace {

using namespace platform::ModifierFlags;

// ASCII digits only, nothing else; none when the number does not fit `limit`.
std::optional<quint64> decimal(QStringView text, quint64 limit)
{
    if (text.isEmpty())
        return std::nullopt;
    quint64 value = 0;
    for (const QChar c : text) {
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const quint64 digit = quint64(c.unicode() - u'0');
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

bool isArrow(std::optional<quint16> keyCode)
{
    return keyCode && *keyCode >= 123 && *keyCode <= 126;
}

struct KeyName {
    quint16 keyCode;
    const char16_t* name;
};

// Keys named by what is printed on them; the arrows are 123 to 126.
constexpr KeyName keyNames[] = {
    { 36, u"\u21A9" },
    { 48, u"\u21E5" },
    { 49, u"Space" },
    { 51, u"\u232B" },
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
    { 114, u"Help" },
    { 115, u"\u2196" },
    { 119, u"\u2198" },
    { 116, u"\u21DE" },
    { 121, u"\u21DF" },
    { 117, u"\u2326" },
    { 123, u"\u2190" },
    { 124, u"\u2192" },
    { 125, u"\u2193" },
    { 126, u"\u2191" },
};

} // namespace

Shortcut::Shortcut(quint64 modifiers, std::optional<quint16> keyCode, QString character)
    : m_modifiers(modifiers & recordable)
    , m_keyCode(keyCode)
    , m_character(std::move(character))
{
}

Shortcut Shortcut::from(const platform::KeyEvent& keyDown)
{
    return Shortcut(keyDown.modifierFlags, keyDown.keyCode, keyDown.characters);
}

QString Shortcut::rawValue() const
{
    return QString::number(m_modifiers) + u' ' + (m_keyCode ? QString::number(*m_keyCode) : QStringLiteral("-")) + u' '
        + m_character;
}

std::optional<Shortcut> Shortcut::from(const QString& rawValue)
{
    const qsizetype first = rawValue.indexOf(u' ');
    const qsizetype second = first < 0 ? -1 : rawValue.indexOf(u' ', first + 1);
    if (second < 0)
        return std::nullopt;
    const std::optional<quint64> modifiers
        = decimal(QStringView(rawValue).first(first), std::numeric_limits<quint64>::max());
    if (!modifiers)
        return std::nullopt;
    const std::optional<quint64> keyCode
        = decimal(QStringView(rawValue).sliced(first + 1, second - first - 1), std::numeric_limits<quint16>::max());
    return Shortcut(
        *modifiers, keyCode ? std::optional<quint16>(quint16(*keyCode)) : std::nullopt, rawValue.sliced(second + 1));
}

bool Shortcut::showsFunction() const
{
    return (m_modifiers & function) && !isArrow(m_keyCode);
}

QString Shortcut::keyName() const
{
    if (!m_keyCode)
        return {};
    for (const KeyName& key : keyNames) {
        if (key.keyCode == *m_keyCode)
            return QString::fromUtf16(key.name);
    }
    return m_character.toUpper();
}

QString Shortcut::display() const
{
    QStringList parts;
    if (showsFunction())
        parts.append(QStringLiteral("Right Ctrl"));
    if (m_modifiers & control)
        parts.append(QStringLiteral("Ctrl"));
    if (m_modifiers & option)
        parts.append(QStringLiteral("Alt"));
    if (m_modifiers & shift)
        parts.append(QStringLiteral("Shift"));
    if (m_modifiers & command)
        parts.append(QStringLiteral("Super"));
    if (m_keyCode)
        parts.append(keyName());
    return parts.join(u'+');
}

} // namespace veltrin
