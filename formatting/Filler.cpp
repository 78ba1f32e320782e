#include "formatting/Filler.hpp"

#include "formatting/Characters.hpp"
#include "platform/text/Casing.hpp"
#include "platform/text/Regex.hpp"

#include <QStringList>

#include <algorithm>

namespace veltrin::Filler {
namespace {

using platform::text::Regex;
using Characters = QList<QStringView>;

// Matched against a whole lower-cased word: ah eh uh ähm öhm uhm, um umm, hm
// hmm, mmm, erm urm, ugh, э эм эмм, хм, ммм.
const Regex& fillerPattern()
{
    static const Regex pattern(QStringLiteral("[aeuäöü]+h+m*|u+m+|h+m+|m{3,}|[eu]+r+m+|u+g+h+|э+м*|х+м+|м{3,}"));
    return pattern;
}

bool isFiller(const QString& core)
{
    // Every filler is spelt with these letters alone; the test spares most
    // words a regex match.
    static const QString alphabet = QStringLiteral("aeuäöühmrgэмх");
    if (core.isEmpty() || !std::all_of(core.begin(), core.end(), [](QChar c) { return alphabet.contains(c); }))
        return false;
    return fillerPattern().matchesWhole(core);
}

bool isStop(QStringView character)
{
    return character == u"." || character == u"!" || character == u"?" || character == u"…";
}

// The trailing run of characters that are neither letters nor numbers: "," of
// "so,", ")." of "(yes).", nothing of "e-mail".
Characters marks(const Characters& characters)
{
    qsizetype start = characters.size();
    while (
        start > 0 && !characters::isAlphabetic(characters[start - 1]) && !characters::isNumeric(characters[start - 1]))
        --start;
    return characters.sliced(start);
}

// The word with the punctuation at both of its ends trimmed, lower-cased.
QString core(const Characters& characters)
{
    qsizetype start = 0;
    qsizetype end = characters.size();
    while (start < end && characters::isPunctuation(characters[start]))
        ++start;
    while (end > start && characters::isPunctuation(characters[end - 1]))
        --end;
    return platform::text::lowercased(characters::joined(characters.sliced(start, end - start)));
}

qsizetype firstLetter(const Characters& characters)
{
    const auto found = std::find_if(characters.begin(), characters.end(), characters::isAlphabetic);
    return found == characters.end() ? -1 : found - characters.begin();
}

bool endsSentence(const Characters& marks)
{
    return std::any_of(marks.begin(), marks.end(), isStop);
}

} // namespace

QString strip(const QString& text)
{
    const QList<QStringView> words = characters::words(text);
    QStringList kept;
    bool capital = false;
    for (const QStringView word : words) {
        const Characters letters = characters::of(word);
        const Characters tail = marks(letters);
        const qsizetype first = firstLetter(letters);
        const bool fragment = !tail.isEmpty() && tail.front() == u"-" && first >= 0;
        if (!fragment && !isFiller(core(letters))) {
            QString retained = word.toString();
            if (capital && first >= 0) {
                const qsizetype at = letters[first].data() - word.data();
                retained.replace(at, letters[first].size(), platform::text::uppercased(letters[first].toString()));
            }
            kept.append(retained);
            capital = false;
            continue;
        }
        if (kept.isEmpty() || endsSentence(marks(characters::of(kept.last())))) {
            if (!capital)
                capital = first >= 0 && characters::isUppercase(letters[first]);
            continue;
        }
        QString stops;
        for (const QStringView character : tail) {
            if (isStop(character))
                stops.append(character);
        }
        QString& last = kept.last();
        if (!stops.isEmpty()) {
            if (last.endsWith(QLatin1Char(',')))
                last.chop(1);
            last.append(stops);
        } else if (fragment && std::any_of(tail.begin(), tail.end(), [](QStringView c) { return c.contains(u','); })
            && marks(characters::of(last)).isEmpty()) {
            last.append(QLatin1Char(','));
        }
    }
    if (kept.isEmpty() || kept.size() == words.size())
        return text;
    return kept.join(QLatin1Char(' '));
}

} // namespace veltrin::Filler
