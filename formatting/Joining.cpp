/*
 * Chooses the separator from the last character before the caret. The first test that applies
 * decides, so their order matters: white space and opening marks are ruled out before letters,
 * numbers and other punctuation are told apart.
 */
#include "formatting/Joining.hpp"

#include "platform/text/Regex.hpp"
#include "platform/text/Scalars.hpp"
#include "platform/text/Words.hpp"

namespace veltrin::Joining {

namespace {

namespace text = platform::text;

const text::Regex& cjk()
{
    static const text::Regex regex(
        QStringLiteral("[\\p{Han}\\p{Hiragana}\\p{Katakana}\\u3000-\\u303F\\uFF00-\\uFF9F]"));
    return regex;
}

} // namespace

QString joined(const QString& take, const std::optional<QString>& read, Target target)
{
    if (take.isEmpty() || text::isWhiteSpace(text::firstScalar(take)))
        return take;
    if (target != Target::field && !read)
        return QLatin1Char(' ') + take;
    // Only a field gets here with unreadable text; it then counts as empty and the take is
    // unchanged.
    const QString before = read.value_or(QString());
    if (before.isEmpty())
        return take;
    // Taking the whole grapheme means an "e" with a combining accent is judged by its letter, not
    // by the mark.
    const auto characters = text::graphemes(before);
    const QString last = before.mid(characters.last().start, characters.last().length);
    const char32_t scalar = text::firstScalar(last);
    if (target == Target::terminal)
        return text::isWhiteSpace(scalar) ? take : QLatin1Char(' ') + take;
    const auto category = text::generalCategory(scalar);
    if (text::isWhiteSpace(scalar) || category == text::GeneralCategory::openPunctuation
        || category == text::GeneralCategory::initialPunctuation)
        return take;
    const bool isCjk = cjk().contains(last);
    if (text::isAlphabetic(scalar) || text::numericType(scalar) != text::NumericType::none)
        return (isCjk ? QStringLiteral("\u3002") : QStringLiteral(". ")) + take;
    return isCjk ? take : QLatin1Char(' ') + take;
}

} // namespace veltrin::Joining
