/*
 * Holds the text rules around a model rewrite, built on the words that characters::words yields.
 * collapse shortens the heard text; accepted then measures an answer against its input, using
 * spoken for length, normalForm to spot new words and names for the words that have to survive.
 * draft stands apart: it compares token ids, not text, and proposes a stretch of the input as the
 * likely next output.
 */
#include "formatting/FormatRules.hpp"

#include "formatting/Characters.hpp"
#include "platform/text/Casing.hpp"
#include "platform/text/Regex.hpp"

#include <QSet>

#include <algorithm>
#include <cstdlib>

namespace veltrin::FormatRules {
namespace {

using platform::text::lowercased;
using platform::text::Regex;

bool hasLetter(QStringView word)
{
    const auto all = characters::of(word);
    return std::any_of(all.begin(), all.end(), characters::isLetter);
}

bool isAllLetters(QStringView word)
{
    const auto all = characters::of(word);
    return std::all_of(all.begin(), all.end(), characters::isLetter);
}

// The letters of a word only, lower-cased: how the acceptance test tells a
// new word from one of the input.
QString normalForm(QStringView word)
{
    QString letters;
    for (const QStringView c : characters::of(word)) {
        if (characters::isLetter(c))
            letters.append(c);
    }
    return lowercased(letters);
}

// Trimmed from both ends of a word before it is tested as a name.
bool isEdge(QStringView character)
{
    // These two stay because a path or handle may begin with them: "(/notes/a.md)," is trimmed to
    // "/notes/a.md", not "notes/a.md".
    if (character == u"/" || character == u"@")
        return false;
    return characters::isPunctuation(character) || characters::isSymbol(character);
}

// A name joins two letters or digits with one of these; a word without any
// of them needs no regex match.
bool mayBeName(QStringView word)
{
    return std::any_of(
        word.begin(), word.end(), [](QChar c) { return c == u'.' || c == u'/' || c == u'@' || c == u'_'; });
}

const Regex& namePattern()
{
    // Compiled on first use and then shared; C++ guards the initialisation of a local static, so
    // several threads may make the first call.
    static const Regex pattern(QStringLiteral("[\\p{L}\\p{N}][.\\/@_][\\p{L}\\p{N}]"));
    return pattern;
}

} // namespace

qsizetype spoken(const QString& text)
{
    const auto all = characters::words(text);
    return std::count_if(all.begin(), all.end(), hasLetter);
}

bool formats(const QString& text)
{
    return spoken(text) > 1;
}

QString collapse(const QString& text)
{
    const auto words = characters::words(text);
    QStringList lower;
    lower.reserve(words.size());
    for (const QStringView word : words)
        lower.append(lowercased(word.toString()));
    QList<QStringView> emitted;
    for (qsizetype i = 0; i < words.size();) {
        qsizetype run = 1;
        // Only purely alphabetic words form a run, so "5 5 5" stays whole.
        if (isAllLetters(lower[i])) {
            while (i + run < words.size() && lower[i + run] == lower[i])
                ++run;
        }
        emitted.append(words[i]);
        // A run of two moves on by one word, so its second word is emitted in the next round. "no
        // no no stop" has a run of 3: one "no" is emitted and i jumps to "stop".
        i += run > 2 ? run : 1;
    }
    QString collapsed;
    for (const QStringView word : emitted) {
        if (!collapsed.isEmpty())
            collapsed.append(QLatin1Char(' '));
        collapsed.append(word);
    }
    return collapsed;
}

std::optional<QString> accepted(const QString& answer, const QString& input)
{
    // QString::trimmed drops exactly the White_Space characters, line breaks included.
    QString t = answer.trimmed();
    if (!input.contains(QLatin1Char('`')))
        t.remove(QLatin1Char('`'));
    if (t.isEmpty())
        return std::nullopt;
    const qsizetype spokenInAnswer = spoken(t);
    // With 10 spoken words in the input, 12 pass and 13 are refused.
    if (double(spokenInAnswer) > 1.2 * double(spoken(input)))
        return std::nullopt;

    QSet<QString> known;
    for (const QStringView word : characters::words(input))
        known.insert(normalForm(word));
    qsizetype fresh = 0;
    for (const QStringView word : characters::words(t)) {
        // Comparing letters only leaves the model free to change case and punctuation: "Dont" and
        // "don't," both become "dont". A word without letters has an empty form and is not counted
        // as new.
        const QString form = normalForm(word);
        if (!form.isEmpty() && !known.contains(form))
            ++fresh;
    }
    const double allowance = 0.1 * double(spokenInAnswer);
    // At 9 spoken words the allowance is 0.9, so the fixed limit of one new word applies; at 25 it
    // is 2.5, so two pass and a third refuses the answer. A new word counts again each time it is
    // repeated.
    if (allowance >= 1 ? double(fresh) > allowance : fresh > 1)
        return std::nullopt;

    for (const QString& name : names(input)) {
        if (!t.contains(name))
            return std::nullopt;
    }
    return t;
}

QStringList names(const QString& text)
{
    QStringList found;
    for (const QStringView word : characters::words(text)) {
        if (!mayBeName(word))
            continue;
        const auto all = characters::of(word);
        qsizetype start = 0;
        qsizetype end = all.size();
        // A word of edge characters alone, such as "...", ends with start equal to end, and the
        // empty string then fails the pattern.
        while (start < end && isEdge(all[start]))
            ++start;
        while (end > start && isEdge(all[end - 1]))
            --end;
        const QString trimmed = characters::joined(all.sliced(start, end - start));
        if (namePattern().contains(trimmed))
            found.append(trimmed);
    }
    return found;
}

std::vector<int32_t> draft(std::span<const int32_t> reply, std::span<const int32_t> input, qsizetype count)
{
    const auto replySize = qsizetype(reply.size());
    const auto inputSize = qsizetype(input.size());
    for (qsizetype d = 3; d >= 1; --d) {
        // An input no longer than d could match only as a whole, with nothing after it to propose.
        if (replySize < d || inputSize <= d)
            continue;
        const auto last = reply.last(size_t(d));
        std::optional<qsizetype> best;
        for (qsizetype j = 0; j + d <= inputSize; ++j) {
            if (!std::equal(last.begin(), last.end(), input.begin() + j))
                continue;
            // For a reply of 5 tokens and d of 1, matches ending at 2 and 9 are 3 and 4 away, so
            // the first wins. The strict comparison keeps the earlier one on a tie.
            if (!best || std::llabs(j + d - replySize) < std::llabs(*best + d - replySize))
                best = j;
        }
        if (best) {
            const qsizetype from = *best + d;
            // A negative count becomes 0, and the end is held to the input: with 5 input tokens, a
            // match ending at 3 and a count of 24, the draft is the last two tokens.
            const qsizetype to = std::min(from + std::max<qsizetype>(count, 0), inputSize);
            return std::vector<int32_t>(input.begin() + from, input.begin() + to);
        }
    }
    return {};
}

} // namespace veltrin::FormatRules
