/*
 * Splits text into characters and words and classifies single characters. Both splitters run on
 * one iterator, which takes a plain loop for simple text and a grapheme search for the rest, and
 * hands out slices of the caller's own buffer. The word splitter depends on that, as it finds
 * positions by subtracting pointers. The predicates read one character as the splitters deliver
 * it, and an empty one belongs to no class.
 */
#include "formatting/Characters.hpp"

#include "platform/text/Casing.hpp"
#include "platform/text/Scalars.hpp"
#include "platform/text/Words.hpp"

#include <algorithm>

namespace veltrin::characters {

namespace text = platform::text;

namespace {

// Below U+0300 (the first combining mark) every code unit is a grapheme of its
// own, but for CR LF; most dictated text takes this path and never reaches the
// break iterator.
bool isSimple(QStringView text)
{
    // Surrogates lie above the limit too, so text with characters beyond U+FFFF takes the grapheme
    // path.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x0300; });
}

// Calls `visit` with each character of `text`, in order.
template <typename Visit> void walk(QStringView text, Visit visit)
{
    if (isSimple(text)) {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool crlf = text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n';
            visit(text.sliced(i, crlf ? 2 : 1));
            // Steps over the LF already delivered with its CR: "a\r\nb" gives "a", "\r\n", "b".
            i += crlf ? 1 : 0;
        }
        return;
    }
    // The ranges found in the copy fit `text`, which has the same code units; slicing the copy
    // instead would leave views dangling once it is destroyed.
    const QString copy = text.toString();
    for (const auto& range : text::graphemes(copy))
        visit(text.sliced(range.start, range.length));
}

} // namespace

QList<QStringView> of(QStringView text)
{
    QList<QStringView> characters;
    // An upper bound, since a character takes at least one code unit.
    characters.reserve(text.size());
    walk(text, [&](QStringView character) { characters.append(character); });
    return characters;
}

QList<QStringView> words(QStringView text)
{
    QList<QStringView> words;
    // -1 means that no word is open.
    qsizetype start = -1;
    qsizetype end = 0;
    walk(text, [&](QStringView character) {
        const qsizetype at = character.data() - text.data();
        if (!isWhiteSpace(character)) {
            if (start < 0)
                start = at;
            end = at + character.size();
        } else if (start >= 0) {
            // For " ab c", the space at 3 closes the word with start 1 and end 3, giving "ab".
            words.append(text.sliced(start, end - start));
            start = -1;
        }
    });
    // A word that reaches the end of the text has no white space after it to close it.
    if (start >= 0)
        words.append(text.sliced(start, end - start));
    return words;
}

QString joined(const QList<QStringView>& pieces)
{
    QString text;
    for (const QStringView piece : pieces)
        text.append(piece);
    return text;
}

bool isWhiteSpace(QStringView character)
{
    return !character.isEmpty() && text::isWhiteSpace(text::firstScalar(character));
}

bool isAlphabetic(QStringView character)
{
    return !character.isEmpty() && text::isAlphabetic(text::firstScalar(character));
}

bool isNumeric(QStringView character)
{
    return !character.isEmpty() && text::numericType(text::firstScalar(character)) != text::NumericType::none;
}

bool isLetter(QStringView character)
{
    return !character.isEmpty() && text::isLetter(text::generalCategory(text::firstScalar(character)));
}

bool isPunctuation(QStringView character)
{
    return !character.isEmpty() && text::isPunctuation(text::generalCategory(text::firstScalar(character)));
}

bool isSymbol(QStringView character)
{
    return !character.isEmpty() && text::isSymbol(text::generalCategory(text::firstScalar(character)));
}

bool isUppercase(QStringView character)
{
    const QString text = character.toString();
    // "1" fails the second test, as it has no lower case; "ß" fails the first, as it upper-cases
    // to "SS".
    return text::uppercased(text) == text && text::lowercased(text) != text;
}

} // namespace veltrin::characters
