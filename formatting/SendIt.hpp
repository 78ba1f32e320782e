#pragma once
// "Send it": a take that ends with the spoken command ("send it", or its
// equivalent in one of the user's dictation languages) is pasted without it,
// and Return follows the paste. `split` finds the command and returns the text
// before it.
//
// The command is recognised by per-language rules - ICU regular expressions
// and word sets - read from the bundle resource "SendIt.json" (format below).
// Patterns match the folded text (`fold`: lower-case, without diacritics, the
// same length), so offsets found there hold in the text itself; word sets are
// compared with `plain` forms and are stored as the resource gives them.
//
// Contract
// - Pure functions of their arguments and the immutable rules, apart from
//   `isOn`, which reads the setting. Any thread.
// - `Shipped` builds the bundle's rules once, on first use, under a
//   once-guard; a missing or broken resource leaves them null for the life of
//   the object, and `split` with null rules finds nothing. Nothing is logged
//   or shown. The composition root makes the program's one.
// - `Rules` built from data throw `RulesError` for invalid JSON, a missing
//   required key, a value of the wrong type, a pattern that does not compile,
//   and a "command" or "closing" pattern without both groups "cmd" and "mark".
//
// Resource format: one JSON object
//   "closing"   string   pattern matched once on the whole composed text; its
//                        "cmd" words count for a language whose "targets" list
//                        them joined without spaces
//   "sentences" string   pattern whose matches end sentences
//   "clauses"   string   pattern whose matches separate clauses
//   "quotes"    string   each character a quotation mark that may open a clause
//   "langs"     object   language code -> language object:
//     "command", "opener", "conjunctions"   strings (patterns)
//     "ending"                              string or null, optional
//     "said", "near", "fillers", "targets", "startOnly"   arrays of strings
// Unknown keys are ignored; every pattern is compiled case-insensitive.

#include "platform/text/Regex.hpp"

#include <QByteArrayView>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <stdexcept>

namespace veltrin::platform {
class Defaults;
}

namespace veltrin::SendIt {

// The user-defaults key of the setting (a Boolean); stored, never rename.
[[nodiscard]] inline QString key()
{
    return QStringLiteral("sendIt");
}
// The Boolean stored in `defaults`; true when the key is unset or holds
// something else.
[[nodiscard]] bool isOn(const platform::Defaults& defaults);

class RulesError : public std::runtime_error {
public:
    explicit RulesError(const QString& reason);
};

// A "command" or "closing" pattern with the numbers of its two groups.
struct CommandPattern {
    platform::text::Regex regex;
    int cmd; // the spoken command words; a match without them counts as none
    int mark; // when it takes part, the text before the command is tested for a condition
};

struct Rules;
struct Raw; // the decoded JSON form, before compiling

struct Language {
    CommandPattern command;
    platform::text::Regex opener; // matched at the start of a clause
    platform::text::Regex conjunctions; // deleted from a clause before the opener test
    std::optional<platform::text::Regex> ending; // tested on the last clause before the command
    QSet<QString> said; // phrases (words joined by single spaces) never taken as near misses
    QSet<QString> near; // phrases rejected as near misses
    QSet<QString> fillers; // single words dropped from the front of the command words
    QSet<QString> targets; // command phrases written without spaces, for `closing`
    QSet<QString> startOnly; // openers that make a command conditional only in the first clause

    // The UTF-16 offset at which the command starts in `text`, or none.
    // `folded` is fold(text); `closing` the match of the rules' closing
    // pattern on `text`, computed once for all languages.
    [[nodiscard]] std::optional<qsizetype> start(const QString& text, const QString& folded,
        const std::optional<platform::text::Regex::Match>& closing, const Rules& rules) const;

private:
    [[nodiscard]] QStringList core(const QString& phrase) const;
    [[nodiscard]] bool isNear(const QStringList& words) const;
    [[nodiscard]] bool conditional(const QString& before, const Rules& rules) const;
};

struct Rules {
    // Decodes and compiles the JSON form above; throws RulesError.
    explicit Rules(QByteArrayView json);

    CommandPattern closing;
    platform::text::Regex sentences;
    platform::text::Regex clauses;
    QSet<QString> quotes; // grapheme clusters
    QHash<QString, Language> languages;

private:
    explicit Rules(const Raw& raw);
};

// The rules of the bundle resource "SendIt.json".
class Shipped {
public:
    // Null when they cannot be built; the same object on every call. Any thread.
    [[nodiscard]] const Rules* rules();

private:
    std::once_flag m_once;
    std::optional<Rules> m_rules;
};

// The text before a command that ends `text`, tried in the languages `codes` in
// order (codes without rules are skipped; the first language that finds the
// command decides): composed (NFC), trailing white space removed, possibly
// empty when the take was the command alone. None when no command ends it.
[[nodiscard]] std::optional<QString> split(const QString& text, const QStringList& codes, const Rules* rules);

// Compatibility-decomposed, without combining marks, case-folded.
[[nodiscard]] QString plain(const QString& text);
// The maximal runs of letters, numbers and marks from U+0300 to U+2FFF;
// everything else (spaces, punctuation, apostrophes, symbols, later marks)
// separates words.
[[nodiscard]] QStringList words(const QString& text);
// Every letter below U+3000 replaced by its plain form when that is one
// scalar; the result has as many scalars and UTF-16 code units as `text`.
[[nodiscard]] QString fold(const QString& text);

} // namespace veltrin::SendIt
