/*
 * Makes a shortcut from a key event or from stored text, and decides which combinations may be
 * used. The text is the modifiers, the key code or "-", and the character, parted by single
 * spaces; from() reads back what rawValue() writes. Reading text applies isRecordable() at once,
 * while a shortcut made from a key event has not been checked yet.
 */
#include "dictation/Shortcut.hpp"

#include "platform/input/KeyCodes.hpp"
#include "platform/input/KeyNames.hpp"

#include <bit>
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
        // Tested before multiplying, so the value can't overflow. With a limit of 65535 and a
        // value of 6553, the digit 5 passes (65530 / 10 = 6553) and 6 is refused (65529 / 10 gives
        // 6552). The limit must be at least 9, or the subtraction would wrap.
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The keys of the application's own shortcuts, by the application's key codes.
constexpr quint16 qKey = 12;
constexpr quint16 leftArrow = 123;

bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace

// Other modifier bits are dropped here, as Hotkey::handle() does with an event's flags, so the two
// can be compared for equality.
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
    // Only the first two spaces divide the text. The rest is the character, which may therefore be
    // a space itself.
    const qsizetype first = rawValue.indexOf(u' ');
    const qsizetype second = first < 0 ? -1 : rawValue.indexOf(u' ', first + 1);
    if (second < 0)
        return std::nullopt;
    const std::optional<quint64> modifiers
        = decimal(QStringView(rawValue).first(first), std::numeric_limits<quint64>::max());
    if (!modifiers)
        return std::nullopt;
    // The "-" of a shortcut without a key is no number and so gives no key code.
    const std::optional<quint64> keyCode
        = decimal(QStringView(rawValue).sliced(first + 1, second - first - 1), std::numeric_limits<quint16>::max());
    Shortcut shortcut(
        *modifiers, keyCode ? std::optional<quint16>(quint16(*keyCode)) : std::nullopt, rawValue.sliced(second + 1));
    if (!shortcut.isRecordable())
        return std::nullopt;
    return shortcut;
}

bool Shortcut::isRecordable() const
{
    // Without a key, a single modifier counts only if it is `alone`; otherwise at least two bits
    // must be set.
    if (!m_keyCode)
        return m_modifiers == alone || std::popcount(m_modifiers) >= 2;
    return m_modifiers != 0 && *m_keyCode != platform::KeyCodes::escape && !isReserved();
}

bool Shortcut::isReserved() const
{
    using namespace platform::ModifierFlags;
    if (!m_keyCode)
        return false;
    // Ctrl+Q follows the letter the layout puts on a key; on a layout without
    // Latin letters the window takes the key in the Q position for it.
    const bool controlOnly = m_modifiers != 0 && (m_modifiers & ~(control | function)) == 0;
    // A key that types q is reserved wherever it sits. The key with code 12 is reserved as well
    // unless it types another Latin letter: where it types "a", it stays free.
    const bool q = m_character.compare(QStringLiteral("q"), Qt::CaseInsensitive) == 0
        || (*m_keyCode == qKey && (m_character.size() != 1 || !isAsciiLetter(m_character.front())));
    if (controlOnly && q)
        return true;
    // Compared exactly, so the left arrow with option and a further modifier is not reserved.
    return m_modifiers == option && *m_keyCode == leftArrow;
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
