#include "formatting/Filler.hpp"

#include "formatting/Characters.hpp"
#include "platform/text/Casing.hpp"
#include "platform/text/Regex.hpp"

#include <QStringList>

namespace veltrin::Filler {
namespace {

using platform::text::Regex;

// Matched against a whole lower-cased word: ah eh uh ähm öhm uhm, um umm, hm
// hmm, mmm, erm urm, ugh, э эм эмм, хм, ммм.
const Regex& fillerPattern()
{
    static const Regex pattern(QStringLiteral("[aeuäöü]+h+m*|u+m+|h+m+|m{3,}|[eu]+r+m+|u+g+h+|э+м*|х+м+|м{3,}"));
    return pattern;
}

bool isStop(QStringView character)
{
    return character == u"." || character == u"!" || character == u"?" || character == u"…";
}

// The trailing run of characters that are neither letters nor numbers: "," of
// "so,", ")." of "(yes).", nothing of "e-mail".
QString marks(const QStringList& characters)
{
    qsizetype start = characters.size();
    while (
        start > 0 && !characters::isAlphabetic(characters[start - 1]) && !characters::isNumeric(characters[start - 1]))
        --start;
    return characters.sliced(start).join(QString());
}

QString marks(const QString& word)
{
    return marks(characters::of(word));
}

// The word with the punctuation at both of its ends trimmed, lower-cased.
QString core(const QStringList& characters)
{
    qsizetype start = 0;
    qsizetype end = characters.size();
    while (start < end && characters::isPunctuation(characters[start]))
        ++start;
    while (end > start && characters::isPunctuation(characters[end - 1]))
        --end;
    return platform::text::lowercased(characters.sliced(start, end - start).join(QString()));
}

qsizetype firstLetter(const QStringList& characters)
{
    for (qsizetype i = 0; i < characters.size(); ++i) {
        if (characters::isAlphabetic(characters[i]))
            return i;
    }
    return -1;
}

bool endsSentence(const QString& marks)
{
    for (const QString& character : characters::of(marks)) {
        if (isStop(character))
            return true;
    }
    return false;
}

} // namespace

QString strip(const QString& text)
{
    const QStringList words = characters::words(text);
    QStringList kept;
    bool capital = false;
    for (const QString& word : words) {
        QStringList letters = characters::of(word);
        const QString tail = marks(letters);
        const qsizetype first = firstLetter(letters);
        const bool fragment = tail.startsWith(QLatin1Char('-')) && first >= 0;
        if (!fragment && !fillerPattern().matchesWhole(core(letters))) {
            if (capital && first >= 0) {
                letters[first] = platform::text::uppercased(letters[first]);
                kept.append(letters.join(QString()));
            } else {
                kept.append(word);
            }
            capital = false;
            continue;
        }
        if (kept.isEmpty() || endsSentence(marks(kept.last()))) {
            if (!capital)
                capital = first >= 0 && characters::isUppercase(letters[first]);
            continue;
        }
        QString stops;
        for (const QString& character : characters::of(tail)) {
            if (isStop(character))
                stops.append(character);
        }
        QString& last = kept.last();
        if (!stops.isEmpty()) {
            if (last.endsWith(QLatin1Char(',')))
                last.chop(1);
            last.append(stops);
        } else if (fragment && tail.contains(QLatin1Char(',')) && marks(last).isEmpty()) {
            last.append(QLatin1Char(','));
        }
    }
    if (kept.isEmpty() || kept.size() == words.size())
        return text;
    return kept.join(QLatin1Char(' '));
}

} // namespace veltrin::Filler
