/*
 * Decodes a JSON resource into plain strings, compiles them into immutable rules, and uses those
 * rules to cut a spoken command off the end of a text. Loading runs from `decode` through `Raw` to
 * `Rules`, and every failure on the way becomes a `RulesError`, which `Shipped` turns into null
 * rules. Matching runs from `split`, which composes and folds the text once, into
 * `Language::start` for each code in turn. Command offsets are found in the folded text and
 * applied to the composed one, so `fold` must never change a length.
 */
#include "formatting/SendIt.hpp"

#include "platform/core/Bundle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/json/Reader.hpp"
#include "platform/text/Normalization.hpp"
#include "platform/text/Scalars.hpp"
#include "platform/text/Words.hpp"

#include <QFile>

#include <map>
#include <mutex>

namespace veltrin::SendIt {

namespace json = platform::json;
namespace text = platform::text;
using text::Regex;

// The resource as decoded: every key present and of its type, no pattern
// compiled yet. Languages in code order, so the first pattern error is the
// same on every run.
struct Raw {
    // Filled by position in `decode`, so a field added or moved here must be added or moved there
    // too. Five of the fields are string lists and three are strings, so a swap would still
    // compile.
    struct Language {
        QString command;
        QString opener;
        QString conjunctions;
        std::optional<QString> ending;
        QStringList said;
        QStringList near;
        QStringList fillers;
        QStringList targets;
        QStringList startOnly;
    };

    QString closing;
    QString sentences;
    QString clauses;
    QString quotes;
    std::map<QString, Language> langs;
};

namespace {

// Where in the resource a value stands ("langs.en.command").
QString joined(const QString& path, const QString& key)
{
    return path.isEmpty() ? key : path + QLatin1Char('.') + key;
}

// The reference points into `object`, so the parsed value must outlive it.
const json::Value& member(const json::Object& object, const QString& path, const QString& key)
{
    const auto found = object.find(key);
    if (found == object.end())
        throw RulesError(QStringLiteral("%1: missing").arg(joined(path, key)));
    return found->second;
}

RulesError wrongType(const QString& where, const char* expected, const json::Value& found)
{
    return RulesError(QStringLiteral("%1: expected %2, found %3")
                          .arg(where, QLatin1StringView(expected), json::describe(found.kind())));
}

QString string(const json::Object& object, const QString& path, const QString& key)
{
    const json::Value& value = member(object, path, key);
    const auto string = value.toString();
    if (!string)
        throw wrongType(joined(path, key), "a string", value);
    return *string;
}

// Missing and null both give none. A value of another type still throws, because it goes on
// through `string`.
std::optional<QString> optionalString(const json::Object& object, const QString& path, const QString& key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->second.isNull())
        return std::nullopt;
    return string(object, path, key);
}

QStringList strings(const json::Object& object, const QString& path, const QString& key)
{
    const json::Value& value = member(object, path, key);
    const json::Array* array = value.array();
    if (!array)
        throw wrongType(joined(path, key), "an array of strings", value);
    QStringList list;
    for (size_t i = 0; i < array->size(); ++i) {
        const auto string = (*array)[i].toString();
        // The index goes into the error, so a number as the third entry is reported as
        // "langs.en.said[2]".
        if (!string)
            throw wrongType(QStringLiteral("%1[%2]").arg(joined(path, key)).arg(i), "a string", (*array)[i]);
        list.append(*string);
    }
    return list;
}

const json::Object& object(const json::Value& value, const QString& where)
{
    const json::Object* object = value.object();
    // The top object has no path of its own, so the message calls it "rules".
    if (!object)
        throw wrongType(where.isEmpty() ? QStringLiteral("rules") : where, "an object", value);
    return *object;
}

Raw decode(QByteArrayView data)
{
    // Owns the whole tree: `top`, `langs` and `language` below are references into it, while `raw`
    // takes copies of the strings and can leave the function.
    json::Value value;
    try {
        value = json::parse(data);
    } catch (const json::ParseError& error) {
        // Parse errors change type here because `Shipped::rules` catches `RulesError` alone.
        throw RulesError(QStringLiteral("not JSON: %1").arg(QString::fromUtf8(error.what())));
    }
    const json::Object& top = object(value, QString());
    Raw raw;
    raw.closing = string(top, QString(), QStringLiteral("closing"));
    raw.sentences = string(top, QString(), QStringLiteral("sentences"));
    raw.clauses = string(top, QString(), QStringLiteral("clauses"));
    raw.quotes = string(top, QString(), QStringLiteral("quotes"));
    const json::Object& langs = object(member(top, QString(), QStringLiteral("langs")), QStringLiteral("langs"));
    for (const auto& [code, entry] : langs) {
        const QString path = QStringLiteral("langs.") + code;
        const json::Object& language = object(entry, path);
        // Braced initialisers run from left to right, so with several bad keys the one listed
        // first is reported.
        raw.langs.emplace(code,
            Raw::Language {
                string(language, path, QStringLiteral("command")),
                string(language, path, QStringLiteral("opener")),
                string(language, path, QStringLiteral("conjunctions")),
                optionalString(language, path, QStringLiteral("ending")),
                strings(language, path, QStringLiteral("said")),
                strings(language, path, QStringLiteral("near")),
                strings(language, path, QStringLiteral("fillers")),
                strings(language, path, QStringLiteral("targets")),
                strings(language, path, QStringLiteral("startOnly")),
            });
    }
    return raw;
}

Regex compiled(const QString& pattern, const QString& where)
{
    Regex regex(pattern, Regex::caseInsensitive);
    if (!regex.isValid())
        throw RulesError(QStringLiteral("%1: %2").arg(where, regex.error()));
    return regex;
}

// Looks the group numbers up once, when the rules are built, so matching needs no names and a
// pattern without the groups fails at load instead of at the first dictation.
CommandPattern commandPattern(const QString& pattern, const QString& where)
{
    Regex regex = compiled(pattern, where);
    const auto cmd = regex.groupNumber(QStringLiteral("cmd"));
    const auto mark = regex.groupNumber(QStringLiteral("mark"));
    if (!cmd || !mark)
        throw RulesError(QStringLiteral("%1: the pattern needs the groups \"cmd\" and \"mark\"").arg(where));
    return CommandPattern { std::move(regex), *cmd, *mark };
}

QSet<QString> set(const QStringList& list)
{
    return QSet<QString>(list.begin(), list.end());
}

// Splits into grapheme clusters, not code units, so a letter with its combining accent stays one
// entry.
QStringList characters(const QString& text)
{
    QStringList list;
    for (const auto& range : text::graphemes(text))
        list.append(text.mid(range.start, range.length));
    return list;
}

QString trimmedEnd(QString text)
{
    // Every white space character lies in the BMP, so one code unit at a time will do.
    while (!text.isEmpty() && text::isWhiteSpace(text.back().unicode()))
        text.chop(1);
    return text;
}

// The match of a command pattern, when its "cmd" group took part.
std::optional<Regex::Match> commandMatch(const CommandPattern& pattern, const QString& text)
{
    auto match = pattern.regex.firstMatch(text);
    if (!match || !match->group(pattern.cmd))
        return std::nullopt;
    return match;
}

// The match must come from `commandMatch`, which has checked that "cmd" took part; otherwise the
// dereference is undefined. `text` may be the unfolded form of what was matched, since folding
// keeps the offsets.
QString commandWords(const Regex::Match& match, const CommandPattern& pattern, const QString& text)
{
    const auto range = *match.group(pattern.cmd);
    return text.mid(range.start, range.length);
}

// Marks count because `plain` drops only those with a non-zero combining class. A vowel sign such
// as U+093E has class 0, survives, and would otherwise cut its word in two.
bool isWordScalar(char32_t scalar)
{
    const auto category = text::generalCategory(scalar);
    return text::isLetter(category) || text::isNumber(category)
        || (text::isMark(category) && scalar >= 0x0300 && scalar <= 0x2FFF);
}

// plain() of one letter, on the fast path for ASCII.
QString plainLetter(QStringView scalar)
{
    // For ASCII, lower-casing gives the same result as decomposing and case folding, without the
    // two conversions.
    if (scalar.size() == 1 && scalar.front().unicode() < 0x80)
        return QString(scalar.front().toLower());
    return plain(scalar.toString());
}

} // namespace

RulesError::RulesError(const QString& reason)
    : std::runtime_error(reason.toStdString())
{
}

bool isOn(const platform::Defaults& defaults)
{
    return defaults.boolean(key()).value_or(true);
}

Rules::Rules(QByteArrayView json)
    : Rules(decode(json))
{
}

// The members are built in their declaration order, then the languages in code order. A bad
// pattern throws from the constructor, so no half-built rules exist.
Rules::Rules(const Raw& raw)
    : closing(commandPattern(raw.closing, QStringLiteral("closing")))
    , sentences(compiled(raw.sentences, QStringLiteral("sentences")))
    , clauses(compiled(raw.clauses, QStringLiteral("clauses")))
{
    quotes = set(characters(raw.quotes));
    for (const auto& [code, language] : raw.langs) {
        const QString path = QStringLiteral("langs.") + code;
        languages.insert(code,
            Language {
                commandPattern(language.command, path + QStringLiteral(".command")),
                compiled(language.opener, path + QStringLiteral(".opener")),
                compiled(language.conjunctions, path + QStringLiteral(".conjunctions")),
                language.ending ? std::optional(compiled(*language.ending, path + QStringLiteral(".ending")))
                                : std::nullopt,
                set(language.said),
                set(language.near),
                set(language.fillers),
                set(language.targets),
                set(language.startOnly),
            });
    }
}

const Rules* Shipped::rules()
{
    // An early return counts as done, so a missing or unreadable file is not tried again.
    // `RulesError` must be caught inside: an exception leaving the callable would keep the flag
    // unset and every later call would read the file again.
    std::call_once(m_once, [this] {
        const QString resources = platform::Bundle::main().resources();
        if (resources.isEmpty())
            return;
        QFile file(resources + QStringLiteral("/SendIt.json"));
        if (!file.open(QIODevice::ReadOnly))
            return;
        try {
            m_rules.emplace(file.readAll());
        } catch (const RulesError&) {
            // A broken resource leaves the feature off for this run, as a missing one does.
        }
    });
    // Points into the member, which is not touched after the guarded block, so the pointer holds
    // as long as this object does.
    return m_rules ? &*m_rules : nullptr;
}

// At least one word is kept, even a filler: if "um" is a filler, "um send it" gives "send", "it",
// but "um um" gives "um".
QStringList Language::core(const QString& phrase) const
{
    QStringList list = words(plain(phrase));
    while (list.size() >= 2 && fillers.contains(list.front()))
        list.removeFirst();
    return list;
}

// `said` is asked first and so overrides `near`. A leading c or z is also tried as s: with "sent
// it" in `near`, "cent it" is rejected too.
bool Language::isNear(const QStringList& words) const
{
    const QString phrase = words.join(QLatin1Char(' '));
    if (said.contains(phrase))
        return false;
    if (near.contains(phrase))
        return true;
    if (phrase.startsWith(QLatin1Char('c')) || phrase.startsWith(QLatin1Char('z')))
        return near.contains(QLatin1Char('s') + phrase.sliced(1));
    return false;
}

// Decides whether the words before the command make it part of a condition, as in "if he agrees,
// send it". Works on the composed text, not the folded one, so the opener and ending patterns see
// diacritics.
bool Language::conditional(const QString& before, const Rules& rules) const
{
    const auto ends = rules.sentences.allMatches(before);
    // Only the text after the last sentence end counts, so a condition in an earlier sentence has
    // no effect.
    const QString sentence = (ends.isEmpty() ? before : before.sliced(ends.back().range.end())).trimmed();

    QStringList clauses;
    qsizetype from = 0;
    for (const auto& separator : rules.clauses.allMatches(sentence)) {
        clauses.append(sentence.sliced(from, separator.range.start - from));
        from = separator.range.end();
    }
    // The rest after the last separator is added even when empty, so "call me," split at the comma
    // gives "call me" and "".
    clauses.append(sentence.sliced(from));
    for (QString& clause : clauses) {
        // Quotation marks are stripped because the opener must match at offset 0, which a leading
        // quote would prevent.
        const QStringList all = characters(clause.trimmed());
        qsizetype start = 0;
        while (start < all.size() && rules.quotes.contains(all[start]))
            ++start;
        clause = all.sliced(start).join(QString());
    }

    for (qsizetype i = 0; i < clauses.size(); ++i) {
        // The conjunctions are removed from a copy, so the ending test below still sees the clause
        // with them.
        const QString c = conjunctions.replaceAll(clauses[i], QString());
        const auto o = opener.firstMatch(c);
        if (!o || o->range.start != 0)
            continue;
        // In the first clause any opener is enough. In later ones an opener listed in `startOnly`
        // is passed over: with "when" there, "when he comes, call" is conditional, but "call, when
        // he comes" is not on that ground.
        if (i == 0)
            return true;
        // Only case is folded here, so entries of `startOnly` must be case-folded and keep their
        // diacritics to match.
        const QString opened = text::folded(o->captured(c), text::caseInsensitive);
        if (startOnly.isEmpty() || !startOnly.contains(opened))
            return true;
    }

    if (!ending)
        return false;
    // Skips the empty clauses that a trailing separator leaves; the last one with text decides
    // alone.
    for (auto clause = clauses.crbegin(); clause != clauses.crend(); ++clause) {
        if (!clause->isEmpty())
            return ending->contains(*clause);
    }
    return false;
}

// The language's own pattern goes first. The shared closing match is tried only when that pattern
// finds nothing or a near miss, and a candidate found conditional is not replaced by the other.
std::optional<qsizetype> Language::start(const QString& text, const QString& folded,
    const std::optional<Regex::Match>& closingMatch, const Rules& rules) const
{
    std::optional<Regex::Match> candidate;
    const CommandPattern* pattern = nullptr;
    if (auto m = commandMatch(command, folded); m && !isNear(core(commandWords(*m, command, text)))) {
        candidate = std::move(m);
        pattern = &command;
    } else if (closingMatch) {
        const QStringList found = core(commandWords(*closingMatch, rules.closing, text));
        // The words are joined without spaces, so "send it" and "sendit" both meet the target
        // "sendit".
        if (targets.contains(found.join(QString())) && !isNear(found)) {
            candidate = closingMatch;
            pattern = &rules.closing;
        }
    }
    if (!candidate)
        return std::nullopt;
    if (candidate->group(pattern->mark) && conditional(text.first(candidate->range.start), rules))
        return std::nullopt;
    return candidate->range.start;
}

// The text is composed before anything is matched, because the returned text is cut from that
// form. A language that rejects the command does not end the search; the next code is still tried.
std::optional<QString> split(const QString& text, const QStringList& codes, const Rules* rules)
{
    if (!rules)
        return std::nullopt;
    const QString composed = text::normalized(text, text::NormalForm::nfc);
    const QString folded = fold(composed);
    const auto closing = commandMatch(rules->closing, composed);
    for (const QString& code : codes) {
        const auto language = rules->languages.constFind(code);
        if (language == rules->languages.constEnd())
            continue;
        if (const auto offset = language->start(composed, folded, closing, *rules))
            return trimmedEnd(composed.first(*offset));
    }
    return std::nullopt;
}

// Decomposing first splits "É" into a letter and its accent, so dropping the scalars of non-zero
// combining class leaves "E", which folds to "e".
QString plain(const QString& text)
{
    const QString decomposed = text::normalized(text, text::NormalForm::nfkd);
    QString starters;
    starters.reserve(decomposed.size());
    for (const text::Scalar scalar : text::Scalars(decomposed)) {
        if (text::combiningClass(scalar.value) == 0)
            starters.append(QStringView(decomposed).sliced(scalar.offset, scalar.length));
    }
    return text::folded(starters, text::caseInsensitive);
}

QStringList words(const QString& text)
{
    QStringList list;
    // -1 means outside a word. For "send it." the runs start at 0 and 5 and end at 4 and 7.
    qsizetype start = -1;
    for (const text::Scalar scalar : text::Scalars(text)) {
        if (isWordScalar(scalar.value)) {
            if (start < 0)
                start = scalar.offset;
        } else if (start >= 0) {
            list.append(text.sliced(start, scalar.offset - start));
            start = -1;
        }
    }
    if (start >= 0)
        list.append(text.sliced(start));
    return list;
}

// "É" becomes "e", but "ĳ" (U+0133) stays, because its plain form "ij" has two scalars and would
// shift every later offset.
QString fold(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const text::Scalar scalar : text::Scalars(text)) {
        const QStringView original = QStringView(text).sliced(scalar.offset, scalar.length);
        if (scalar.value < 0x3000 && text::isLetter(text::generalCategory(scalar.value))) {
            const QString simple = plainLetter(original);
            const text::Scalars scalars(simple);
            // The empty test must come first, since an empty string has no first scalar to read.
            if (!simple.isEmpty() && (*scalars.begin()).length == simple.size()) {
                out.append(simple);
                continue;
            }
        }
        out.append(original);
    }
    return out;
}

} // namespace veltrin::SendIt
