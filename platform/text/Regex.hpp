#pragma once
// Regular expressions in ICU syntax (\p{Han}, look-behind, \N{...}, set
// operations), matched over QString without copying it.
//
// Contract
// - Offsets are UTF-16 code units of the QString searched; a lone surrogate is
//   one code point like any other and never stops a search.
// - A Regex is immutable after construction. Copies share one compiled pattern,
//   and any number of threads may use the same Regex at once: every call makes
//   its own matcher.
// - A pattern that does not compile (or unknown option bits) gives an invalid
//   Regex: isValid() is false and error() says what is wrong and where. An
//   invalid Regex matches nothing and replaceAll returns the text unchanged.
// - Matching stops where ICU gives up (its backtracking stack overflows): the
//   matches found before stand, replaceAll returns the text unchanged. Text
//   beyond ICU's string limit (2^31 - 1 code units) matches nothing.

#include "platform/text/TextRange.hpp"

#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace veltrin::platform::text {

class Regex {
public:
    enum Option { caseInsensitive = 1, multiline = 2, dotMatchesLineSeparators = 4 };

    // `options` is a combination of Option values.
    explicit Regex(const QString& pattern, int options = 0);

    [[nodiscard]] bool isValid() const { return m_compiled != nullptr; }
    // Why the pattern does not compile ("Unbalanced parentheses at position 4");
    // empty for a valid Regex.
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] QString pattern() const { return m_pattern; }
    // The number of the capture group named `name` ("(?<cmd>...)"), the index
    // of its range in Match::groups; none when the pattern has no group of
    // that name, or is invalid.
    [[nodiscard]] std::optional<int> groupNumber(const QString& name) const;

    struct Match {
        TextRange range; // the whole match, the same as groups[0]
        // One entry per capture group, groups[0] being the whole match; empty
        // for a group that took no part in the match.
        QList<std::optional<TextRange>> groups;

        // The range of `group`; none for a group that took no part in the
        // match or does not exist.
        [[nodiscard]] std::optional<TextRange> group(int group) const;
        // The text of `group` in the text that was searched; empty for a group
        // that took no part or does not exist.
        [[nodiscard]] QString captured(const QString& text, int group = 0) const;
    };

    // Whether the pattern matches anywhere in `text`.
    [[nodiscard]] bool contains(const QString& text) const;
    // Whether the pattern matches all of `text`.
    [[nodiscard]] bool matchesWhole(const QString& text) const;
    // The first match starting at or after `from`; look-behind still sees the
    // text before `from`. None when `from` lies outside [0, text.size()].
    [[nodiscard]] std::optional<Match> firstMatch(const QString& text, qsizetype from = 0) const;
    // Every match, left to right, none overlapping; an empty match is followed
    // by a search one code point further on.
    [[nodiscard]] QList<Match> allMatches(const QString& text) const;
    // Replaces every match by `replacementTemplate`, in which $n (or ${name})
    // stands for a group's text and a backslash takes the next character
    // literally ("\\$"). A template naming a group the pattern lacks, or a "$"
    // followed by neither digits nor a name, leaves the text unchanged.
    [[nodiscard]] QString replaceAll(const QString& text, const QString& replacementTemplate) const;

    // A pattern matching exactly `literal`, for text from outside that must
    // never act as syntax.
    [[nodiscard]] static QString escapedPattern(const QString& literal);
    // A replacement template producing exactly `literal`.
    [[nodiscard]] static QString escapedTemplate(const QString& literal);

private:
    struct Compiled;
    std::shared_ptr<const Compiled> m_compiled; // null when the pattern is invalid
    QString m_pattern;
    QString m_error;
};

} // namespace veltrin::platform::text
