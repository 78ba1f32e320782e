/*
 * Compiles a pattern once with ICU and runs every search against that one compiled form. The
 * constructor leaves either m_compiled or m_error set, and the searching methods test m_compiled
 * before anything else. They then go through Compiled::search, which hands their callback a fresh
 * matcher. matchOf copies offsets out of that matcher into plain Match values, so results outlive
 * it. ICU status codes stay inside: a failed search becomes false, no match or the unchanged text.
 */
#include "platform/text/Regex.hpp"

#include "platform/text/IcuString.hpp"

#include <unicode/regex.h>

namespace veltrin::platform::text {
namespace {

// A new Option has to be added here as well as in icuFlags: missing here, the constructor refuses
// it; missing there, it is accepted without effect.
constexpr int allOptions = Regex::caseInsensitive | Regex::multiline | Regex::dotMatchesLineSeparators;

// Maps bit by bit, since Option's values are this class's own and not ICU's. For example 5
// (caseInsensitive | dotMatchesLineSeparators) gives UREGEX_CASE_INSENSITIVE | UREGEX_DOTALL.
// Other bits would vanish silently here, which is why the constructor checks them first.
uint32_t icuFlags(int options)
{
    uint32_t flags = 0;
    if (options & Regex::caseInsensitive)
        flags |= UREGEX_CASE_INSENSITIVE;
    if (options & Regex::multiline)
        flags |= UREGEX_MULTILINE;
    if (options & Regex::dotMatchesLineSeparators)
        flags |= UREGEX_DOTALL;
    return flags;
}

QString describe(UErrorCode code)
{
    switch (code) {
    case U_REGEX_RULE_SYNTAX:
        return QStringLiteral("Syntax error");
    case U_REGEX_BAD_ESCAPE_SEQUENCE:
        return QStringLiteral("Unknown backslash escape");
    case U_REGEX_PROPERTY_SYNTAX:
        return QStringLiteral("Unknown or malformed Unicode property");
    case U_REGEX_UNIMPLEMENTED:
        return QStringLiteral("Unsupported construct");
    case U_REGEX_MISMATCHED_PAREN:
        return QStringLiteral("Unbalanced parentheses");
    case U_REGEX_NUMBER_TOO_BIG:
        return QStringLiteral("Number too large");
    case U_REGEX_BAD_INTERVAL:
        return QStringLiteral("Malformed {min,max} repetition");
    case U_REGEX_MAX_LT_MIN:
        return QStringLiteral("Repetition maximum below its minimum");
    case U_REGEX_INVALID_BACK_REF:
        return QStringLiteral("Back reference to a group that does not exist");
    case U_REGEX_INVALID_FLAG:
        return QStringLiteral("Invalid mode flag");
    case U_REGEX_LOOK_BEHIND_LIMIT:
        return QStringLiteral("Look-behind without a bounded length");
    case U_REGEX_SET_CONTAINS_STRING:
        return QStringLiteral("Character set containing a string");
    case U_REGEX_MISSING_CLOSE_BRACKET:
        return QStringLiteral("Missing closing bracket");
    case U_REGEX_INVALID_RANGE:
        return QStringLiteral("Character range out of order");
    case U_REGEX_PATTERN_TOO_BIG:
        return QStringLiteral("Pattern too large or complex");
    case U_REGEX_INVALID_CAPTURE_GROUP_NAME:
        return QStringLiteral("Invalid capture group name");
    // Codes without wording of their own keep ICU's symbolic name, so the message still tells them
    // apart.
    default:
        return QStringLiteral("Invalid pattern (%1)").arg(QLatin1StringView(u_errorName(code)));
    }
}

QString describe(UErrorCode code, const UParseError& where)
{
    // ICU counts lines from 1 and offsets within the line from 0; both are -1
    // when it could not tell.
    if (where.line > 1)
        return QStringLiteral("%1 at line %2, position %3").arg(describe(code)).arg(where.line).arg(where.offset);
    if (where.offset >= 0)
        return QStringLiteral("%1 at position %2").arg(describe(code)).arg(where.offset);
    return describe(code);
}

// Call this only right after a successful find or matches: the range of group 0 is dereferenced at
// the end without a check.
Regex::Match matchOf(const icu::RegexMatcher& matcher)
{
    UErrorCode status = U_ZERO_ERROR;
    const int32_t groupCount = matcher.groupCount();
    Regex::Match match { {}, {} };
    match.groups.reserve(groupCount + 1);
    for (int32_t group = 0; group <= groupCount; ++group) {
        const int64_t start = matcher.start64(group, status);
        // ICU reports -1 for a group that took no part. An empty entry is appended instead of
        // skipping it, so that list indexes stay equal to group numbers: (a)|(b) on "b" gives
        // {0,1}, none, {0,1}.
        if (start < 0) {
            match.groups.append(std::nullopt);
            continue;
        }
        // ICU's end is exclusive, so start 3 and end 7 make a length of 4.
        match.groups.append(TextRange { start, matcher.end64(group, status) - start });
    }
    match.range = *match.groups.front();
    return match;
}

} // namespace

struct Regex::Compiled {
    std::unique_ptr<const icu::RegexPattern> pattern;

    // Runs `body` with a matcher of its own over `text`: ICU matchers carry
    // the state of a search, so one is never shared between calls or threads.
    template <typename Result, typename Body> Result search(const QString& text, Result none, Body body) const
    {
        // Has to come before the alias, because ICU strings count their length in 32 bits.
        if (!icu_string::fits(text))
            return none;
        const icu::UnicodeString input = icu_string::alias(text); // the matcher keeps a reference to it
        UErrorCode status = U_ZERO_ERROR;
        // Declared after `input` and so destroyed before it. `body` must return plain values,
        // nothing that refers to the matcher or the input.
        const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
        if (U_FAILURE(status))
            return none;
        return body(*matcher);
    }
};

// Each early return sets m_error and leaves m_compiled null, which is what isValid() tests. The
// pattern text is kept even when it does not compile.
Regex::Regex(const QString& pattern, int options)
    : m_pattern(pattern)
{
    if (options & ~allOptions) {
        // Names just the offending bits, in hexadecimal: options 9 leave 8 after masking, giving
        // "Unknown options 0x8".
        m_error = QStringLiteral("Unknown options 0x%1").arg(options & ~allOptions, 0, 16);
        return;
    }
    // Guards the narrowing of the size to int32_t below.
    if (!icu_string::fits(pattern)) {
        m_error = QStringLiteral("Pattern too long");
        return;
    }
    UParseError where {};
    UErrorCode status = U_ZERO_ERROR;
    // A copy, not an alias: the compiled pattern may keep its source text.
    const icu::UnicodeString source(icu_string::utf16(pattern), static_cast<int32_t>(pattern.size()));
    std::unique_ptr<const icu::RegexPattern> compiled(
        icu::RegexPattern::compile(source, icuFlags(options), where, status));
    if (U_FAILURE(status) || !compiled) {
        m_error = describe(status, where);
        return;
    }
    m_compiled = std::make_shared<const Compiled>(Compiled { std::move(compiled) });
}

std::optional<TextRange> Regex::Match::group(int group) const
{
    if (group < 0 || group >= groups.size())
        return std::nullopt;
    return groups[group];
}

// `text` must be the text that was searched, as a Match holds offsets and no link to it. A group
// that matched nothing and one that took no part both give empty text here; group() tells them
// apart.
QString Regex::Match::captured(const QString& text, int group) const
{
    // The parameter hides the method of the same name, hence `this->`.
    const auto range = this->group(group);
    return range ? text.mid(range->start, range->length) : QString();
}

std::optional<int> Regex::groupNumber(const QString& name) const
{
    if (!m_compiled || !icu_string::fits(name))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    const int32_t number = m_compiled->pattern->groupNumberFromName(icu_string::alias(name), status);
    // An unknown name is reported through the status, so the number means nothing until this check
    // has passed.
    if (U_FAILURE(status))
        return std::nullopt;
    return number;
}

bool Regex::contains(const QString& text) const
{
    if (!m_compiled)
        return false;
    return m_compiled->search(text, false, [](icu::RegexMatcher& matcher) {
        UErrorCode status = U_ZERO_ERROR;
        return matcher.find(status) && U_SUCCESS(status);
    });
}

// ICU backtracks until a match ends at the end of the text, so a|ab matches all of "ab" although
// its first match there is just "a".
bool Regex::matchesWhole(const QString& text) const
{
    if (!m_compiled)
        return false;
    return m_compiled->search(text, false, [](icu::RegexMatcher& matcher) {
        UErrorCode status = U_ZERO_ERROR;
        return matcher.matches(status) && U_SUCCESS(status);
    });
}

std::optional<Regex::Match> Regex::firstMatch(const QString& text, qsizetype from) const
{
    // `from` equal to the size is allowed, since an empty match can stand at the very end.
    if (!m_compiled || from < 0 || from > text.size())
        return std::nullopt;
    return m_compiled->search(text, std::optional<Match>(), [from](icu::RegexMatcher& matcher) {
        UErrorCode status = U_ZERO_ERROR;
        // This form of find resets the matcher but keeps the whole text in view: (?<=a)b on "ab"
        // from 1 still finds {1,1}.
        if (!matcher.find(from, status) || U_FAILURE(status))
            return std::optional<Match>();
        return std::optional<Match>(matchOf(matcher));
    });
}

QList<Regex::Match> Regex::allMatches(const QString& text) const
{
    if (!m_compiled)
        return {};
    return m_compiled->search(text, QList<Match>(), [](icu::RegexMatcher& matcher) {
        QList<Match> matches;
        UErrorCode status = U_ZERO_ERROR;
        // Each find goes on from the previous match, so matchOf has to copy the offsets before the
        // next one overwrites them. For example a* on "baac" gives {0,0}, {1,2}, {3,0}, {4,0}. An
        // ICU error ends the loop like a missing match does.
        while (matcher.find(status) && U_SUCCESS(status))
            matches.append(matchOf(matcher));
        return matches;
    });
}

QString Regex::replaceAll(const QString& text, const QString& replacementTemplate) const
{
    // search checks the length of `text` alone, so the template is checked here before it is
    // aliased.
    if (!m_compiled || !icu_string::fits(replacementTemplate))
        return text;
    return m_compiled->search(text, text, [&](icu::RegexMatcher& matcher) {
        UErrorCode status = U_ZERO_ERROR;
        const icu::UnicodeString replaced = matcher.replaceAll(icu_string::alias(replacementTemplate), status);
        // On failure the partly built result is dropped in favour of the original. With
        // (\w+)=(\w+) and the template "$2=$1", "a=b" becomes "b=a".
        return U_SUCCESS(status) ? icu_string::toQString(replaced) : text;
    });
}

QString Regex::escapedPattern(const QString& literal)
{
    // ICU's syntax is all ASCII punctuation and symbols, and a backslash makes
    // any of them literal, inside [...] as well as outside. A backslash before
    // a letter or digit would start an escape instead, so those stay bare.
    QString escaped;
    // Upper bound: each code unit gains at most one backslash.
    escaped.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        // "a.b*1" becomes "a\.b\*1". Surrogates lie above 0x80, so no backslash ever splits a
        // pair.
        if (c.unicode() < 0x80 && (c.isPunct() || c.isSymbol()))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

QString Regex::escapedTemplate(const QString& literal)
{
    QString escaped;
    escaped.reserve(literal.size() * 2);
    for (const QChar c : literal) {
        // Just these two characters are special in a template: "$5" becomes "\$5", which
        // replaceAll turns back into "$5".
        if (c == QLatin1Char('\\') || c == QLatin1Char('$'))
            escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

} // namespace veltrin::platform::text
