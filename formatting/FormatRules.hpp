#pragma once
// Format rules: everything about rewriting a take with the local language
// model except running it - the system prompt and the few-shot examples of
// the two cached prompt prefixes, which texts are worth formatting, the tidying
// of a heard text before the model sees it, the acceptance test of the model's
// answer, and the drafts copied from the input that speed up decoding.
//
// Contract
// - Pure functions of their arguments: no state, never fail, any thread.
// - A word is a maximal run of characters that are not white space (line
//   breaks included); a letter is a character of a Unicode letter category;
//   lower-casing is Unicode's full mapping of the whole word.
// - `instructions()` and `examples()` are the exact texts the prompt prefixes
//   are built from: a change to one byte changes every cached prefix.

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace veltrin::FormatRules {

// The system prompt: 17 lines joined by line feeds, none after the last.
[[nodiscard]] const QString& instructions();

struct Example {
    QString heard;
    QString formatted;
};
// The 18 few-shot turns, in prompt order.
[[nodiscard]] const QList<Example>& examples();

// The number of words that contain at least one letter.
[[nodiscard]] qsizetype spoken(const QString& text);
// Whether the text is worth formatting: more than one spoken word.
[[nodiscard]] bool formats(const QString& text);

// The text with every run of three or more equal alphabetic words (compared
// lower-cased) cut to its first word ("no no no stop" -> "no stop"; a pair
// stays), and its words joined by single spaces.
[[nodiscard]] QString collapse(const QString& text);

// The model's answer to insert for the input it was given (the collapsed
// text), or none when the answer is refused: empty, more than 1.2 times the
// input's spoken words, more new words than one in ten allows (one new word is
// always allowed), or missing one of the input's `names` letter for letter.
// Backticks the input lacks are removed from the answer.
[[nodiscard]] std::optional<QString> accepted(const QString& answer, const QString& input);

// The name-like words of a text, in order, repeats included: file names,
// paths, addresses and identifiers, where a letter or digit meets another
// across ".", "/", "@" or "_" ("notes/today.md", "report_v2.txt"), with the
// punctuation and symbols around them (but "/" and "@") trimmed.
[[nodiscard]] QStringList names(const QString& text);

// How many input tokens a draft proposes when the caller does not say.
inline constexpr qsizetype draftCount = 24;

// Tokens copied from the input to propose after the reply so far: the input
// tokens that follow an occurrence of the reply's last 3 tokens (else 2, else
// 1), at most `count` of them. Among several occurrences the one whose end lies
// nearest to the reply's length wins, the earlier on a tie. Empty when nothing
// matches.
[[nodiscard]] std::vector<int32_t> draft(
    std::span<const int32_t> reply, std::span<const int32_t> input, qsizetype count = draftCount);

} // namespace veltrin::FormatRules
