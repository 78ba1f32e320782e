#include "dictation/Shortcut.hpp"

#include "platform/input/KeyNames.hpp"

#include <limits>
#include <utility>

namespace veltrin {
namespace {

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

QString Shortcut::keyName() const
{
    return m_keyCode ? platform::KeyNames::key(*m_keyCode, m_character) : QString();
}

QString Shortcut::display() const
{
    return platform::KeyNames::display(m_modifiers, m_keyCode, m_character);
}

} // namespace veltrin
