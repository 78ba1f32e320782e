/*
 * Exercises Regex from compiling a pattern to matching, replacing and escaping. Three tables cover
 * matches, replacement templates and invalid patterns, each with one parameterised test that puts
 * a row through several calls or compares the whole result. Ranges are a start and a length in
 * UTF-16 units, counted from the beginning of the text. The single tests after the tables deal
 * with start offsets, unused groups, copies and the two escaping helpers.
 */
#include "platform/text/Regex.hpp"

#include "platform/text/tests/Printers.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace veltrin::platform::text {
namespace {

// Drops the groups and keeps each whole-match range, so that a result can be compared with a table
// row in one step.
QList<TextRange> rangesOf(const QList<Regex::Match>& matches)
{
    QList<TextRange> ranges;
    for (const auto& match : matches)
        ranges.append(match.range);
    return ranges;
}

// Each entry of matches is a start and a length, in the order found. An empty list means that the
// pattern is valid but must not match.
struct FindCase {
    const char* name;
    QString pattern;
    int options;
    QString text;
    QList<TextRange> matches;

    friend void PrintTo(const FindCase& c, std::ostream* out) { *out << c.name; }
};

class RegexFind : public ::testing::TestWithParam<FindCase> { };

// One row checks allMatches, contains and firstMatch together, so the three cannot disagree about
// whether there is a match or where the first one lies.
TEST_P(RegexFind, findsEveryMatchAtItsUtf16Offsets)
{
    const auto& c = GetParam();
    const Regex regex(c.pattern, c.options);
    // Stops at a pattern that fails to compile and prints the reason, which says more than the
    // mismatches that would follow.
    ASSERT_TRUE(regex.isValid()) << regex.error().toStdString();
    EXPECT_TRUE(regex.error().isEmpty());
    EXPECT_EQ(rangesOf(regex.allMatches(c.text)), c.matches);
    EXPECT_EQ(regex.contains(c.text), !c.matches.isEmpty());
    const auto first = regex.firstMatch(c.text);
    // Also guards the next check: once this holds, a present first match means that the expected
    // list has a front().
    ASSERT_EQ(first.has_value(), !c.matches.isEmpty());
    if (first) {
        EXPECT_EQ(first->range, c.matches.front());
    }
}

const QString loneHighSurrogate = QString(QChar(0xD800));

// Full case folding lets the 6-unit pattern "straße" match the 7 units of "STRASSE" at 0, then
// "Straße" at 12. An emoji takes two units, so the x after it is at 2. Look-behind text is not
// part of the range: after "はい。" the space alone matches, at 3. An empty match must not stall the
// search: a* on "baa" gives an empty match at 0, "aa" at 1 and an empty one at the end, 3.
INSTANTIATE_TEST_SUITE_P(Patterns, RegexFind,
    ::testing::Values(
        FindCase { "han_script", QStringLiteral("\\p{Han}+"), 0, QStringLiteral("ab漢字cd中"), { { 2, 2 }, { 6, 1 } } },
        FindCase { "look_behind_ideographic_punctuation", QStringLiteral("(?<=[。、]) +"), 0,
            QStringLiteral("はい。 いいえ、  そう。"), { { 3, 1 }, { 8, 2 } } },
        FindCase { "case_insensitive_uses_full_folding", QStringLiteral("straße"), Regex::caseInsensitive,
            QStringLiteral("STRASSE und Straße"), { { 0, 7 }, { 12, 6 } } },
        FindCase { "case_sensitive_by_default", QStringLiteral("straße"), 0, QStringLiteral("STRASSE"), {} },
        FindCase { "word_boundaries", QStringLiteral("\\bum\\b"), Regex::caseInsensitive,
            QStringLiteral("Um, umbrella um."), { { 0, 2 }, { 13, 2 } } },
        FindCase { "multiline_anchors", QStringLiteral("^\\w+"), Regex::multiline, QStringLiteral("one\ntwo"),
            { { 0, 3 }, { 4, 3 } } },
        FindCase { "single_line_anchors", QStringLiteral("^\\w+"), 0, QStringLiteral("one\ntwo"), { { 0, 3 } } },
        FindCase { "dot_matches_line_separators", QStringLiteral("a.b"), Regex::dotMatchesLineSeparators,
            QStringLiteral("a\nb"), { { 0, 3 } } },
        FindCase { "dot_stops_at_line_separators", QStringLiteral("a.b"), 0, QStringLiteral("a\nb"), {} },
        FindCase { "offsets_after_surrogate_pair", QStringLiteral("x"), 0, QStringLiteral("😀x"), { { 2, 1 } } },
        FindCase { "set_intersection", QStringLiteral("[\\p{Letter}&&\\p{script=Greek}]+"), 0,
            QStringLiteral("abc αβγ def"), { { 4, 3 } } },
        FindCase { "named_character", QStringLiteral("\\N{LATIN SMALL LETTER E WITH ACUTE}"), 0, QStringLiteral("café"),
            { { 3, 1 } } },
        FindCase {
            "empty_matches_move_on", QStringLiteral("a*"), 0, QStringLiteral("baa"), { { 0, 0 }, { 1, 2 }, { 3, 0 } } },
        FindCase { "lone_surrogate_is_one_code_point", QStringLiteral("."), 0,
            QStringLiteral("a") + loneHighSurrogate + QStringLiteral("b"), { { 0, 1 }, { 1, 1 }, { 2, 1 } } }),
    [](const auto& info) { return std::string(info.param.name); });

// An empty replacementTemplate deletes the matches.
struct ReplaceCase {
    const char* name;
    QString pattern;
    int options;
    QString text;
    QString replacementTemplate;
    QString expected;

    friend void PrintTo(const ReplaceCase& c, std::ostream* out) { *out << c.name; }
};

class RegexReplace : public ::testing::TestWithParam<ReplaceCase> { };

TEST_P(RegexReplace, appliesTheTemplateToEveryMatch)
{
    const auto& c = GetParam();
    const Regex regex(c.pattern, c.options);
    ASSERT_TRUE(regex.isValid()) << regex.error().toStdString();
    EXPECT_EQ(regex.replaceAll(c.text, c.replacementTemplate), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Templates, RegexReplace,
    ::testing::Values(
        ReplaceCase { "numbered_groups", QStringLiteral("(\\w+)@(\\w+)"), 0, QStringLiteral("ann@host bob@web"),
            QStringLiteral("$2:$1"), QStringLiteral("host:ann web:bob") },
        ReplaceCase { "named_group", QStringLiteral("(?<word>\\w+)!"), 0, QStringLiteral("hi! yo!"),
            QStringLiteral("<${word}>"), QStringLiteral("<hi> <yo>") },
        ReplaceCase { "escaped_dollar_and_backslash", QStringLiteral("\\d+"), 0, QStringLiteral("cost 5"),
            QStringLiteral("\\$\\\\"), QStringLiteral("cost $\\") },
        ReplaceCase { "fillers_removed", QStringLiteral("\\s*\\b(?:um|uh)\\b,?"), Regex::caseInsensitive,
            QStringLiteral("So, Um, I think uh yes"), QString(), QStringLiteral("So, I think yes") },
        ReplaceCase { "spaces_after_ideographic_punctuation", QStringLiteral("(?<=[。、]) +"), 0,
            QStringLiteral("はい。 いいえ、  そう。"), QString(), QStringLiteral("はい。いいえ、そう。") },
        ReplaceCase { "no_match_leaves_text", QStringLiteral("z"), 0, QStringLiteral("abc"), QStringLiteral("$0"),
            QStringLiteral("abc") },
        ReplaceCase { "missing_group_leaves_text", QStringLiteral("(a)"), 0, QStringLiteral("abc"),
            QStringLiteral("$2"), QStringLiteral("abc") },
        ReplaceCase { "dollar_without_group_leaves_text", QStringLiteral("(a)"), 0, QStringLiteral("abc"),
            QStringLiteral("$x"), QStringLiteral("abc") },
        ReplaceCase { "unknown_group_name_leaves_text", QStringLiteral("(?<n>a)"), 0, QStringLiteral("abc"),
            QStringLiteral("${m}"), QStringLiteral("abc") }),
    [](const auto& info) { return std::string(info.param.name); });

// error is the complete message, compared word for word, so rewording a message in Regex means
// changing its row here.
struct InvalidCase {
    const char* name;
    QString pattern;
    int options;
    QString error;

    friend void PrintTo(const InvalidCase& c, std::ostream* out) { *out << c.name; }
};

class RegexInvalid : public ::testing::TestWithParam<InvalidCase> { };

TEST_P(RegexInvalid, saysWhyAndMatchesNothing)
{
    const auto& c = GetParam();
    const Regex regex(c.pattern, c.options);
    // Holds pieces that the broken patterns could hit if they were read loosely, such as "(abc" as
    // plain text. "No match" therefore comes from the invalid pattern and not from an unsuitable
    // text.
    const QString text = QStringLiteral("abc aab (abc");
    EXPECT_FALSE(regex.isValid());
    EXPECT_EQ(regex.error(), c.error);
    // The pattern is kept even though it did not compile.
    EXPECT_EQ(regex.pattern(), c.pattern);
    EXPECT_FALSE(regex.contains(text));
    EXPECT_FALSE(regex.matchesWhole(text));
    EXPECT_FALSE(regex.firstMatch(text).has_value());
    EXPECT_TRUE(regex.allMatches(text).isEmpty());
    // Replacing with an invalid pattern returns the text unchanged, not an empty string.
    EXPECT_EQ(regex.replaceAll(text, QStringLiteral("x")), text);
}

INSTANTIATE_TEST_SUITE_P(Patterns, RegexInvalid,
    ::testing::Values(InvalidCase { "unbalanced_parenthesis", QStringLiteral("(abc"), 0,
                          QStringLiteral("Unbalanced parentheses at position 4") },
        InvalidCase { "reversed_interval", QStringLiteral("a{2,1}"), 0,
            QStringLiteral("Repetition maximum below its minimum at position 6") },
        InvalidCase { "unknown_property", QStringLiteral("\\p{Nope}"), 0,
            QStringLiteral("Unknown or malformed Unicode property at position 8") },
        InvalidCase { "unbounded_look_behind", QStringLiteral("(?<=a+)b"), 0,
            QStringLiteral("Look-behind without a bounded length at position 7") },
        InvalidCase { "error_on_second_line", QStringLiteral("ab\n(c"), 0,
            QStringLiteral("Unbalanced parentheses at line 2, position 2") },
        InvalidCase { "unknown_option", QStringLiteral("a"), 8, QStringLiteral("Unknown options 0x8") }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Regex, matchesWholeNeedsAllOfTheTextWhereContainsNeedsAnyPart)
{
    const Regex digits(QStringLiteral("\\d+"));
    EXPECT_TRUE(digits.matchesWhole(QStringLiteral("123")));
    EXPECT_FALSE(digits.matchesWhole(QStringLiteral("a123")));
    EXPECT_TRUE(digits.contains(QStringLiteral("a123")));
    EXPECT_FALSE(digits.contains(QStringLiteral("abc")));
}

TEST(Regex, firstMatchStartsAtTheGivenOffsetButLooksBehindIt)
{
    const QString text = QStringLiteral("1a2");
    const Regex digit(QStringLiteral("\\d"));
    ASSERT_TRUE(digit.firstMatch(text, 1).has_value());
    // The search starts at offset 1, yet the range still counts from the start of the text, which
    // puts the "2" at 2.
    EXPECT_EQ(digit.firstMatch(text, 1)->range, (TextRange { 2, 1 }));
    // Offset 3 is the end of the text, where no digit is left. Offsets -1 and 4 lie outside it and
    // simply find nothing.
    EXPECT_FALSE(digit.firstMatch(text, 3).has_value());
    EXPECT_FALSE(digit.firstMatch(text, -1).has_value());
    EXPECT_FALSE(digit.firstMatch(text, 4).has_value());

    // The search begins at "b", but the look-behind must still see the "a" at 0. Cutting the text
    // at the offset before searching would break this.
    const auto afterA = Regex(QStringLiteral("(?<=a)b")).firstMatch(QStringLiteral("ab"), 1);
    ASSERT_TRUE(afterA.has_value());
    EXPECT_EQ(afterA->range, (TextRange { 1, 1 }));
}

TEST(Regex, groupsThatTookNoPartAreEmpty)
{
    const QString text = QStringLiteral("xb");
    const auto match = Regex(QStringLiteral("(a)|(b)")).firstMatch(text);
    ASSERT_TRUE(match.has_value());
    // Group 0 is the whole match, followed by the two of the pattern. An ASSERT, as the lines
    // below index the list.
    ASSERT_EQ(match->groups.size(), 3);
    EXPECT_EQ(match->groups[0], (TextRange { 1, 1 }));
    // The unused alternative keeps its empty slot, so (b) is still group 2.
    EXPECT_FALSE(match->groups[1].has_value());
    EXPECT_EQ(match->groups[2], (TextRange { 1, 1 }));
    EXPECT_EQ(match->captured(text), QStringLiteral("b"));
    // captured() gives an empty string for a group without a range, and likewise for the numbers 3
    // and -1, which do not exist.
    EXPECT_EQ(match->captured(text, 1), QString());
    EXPECT_EQ(match->captured(text, 2), QStringLiteral("b"));
    EXPECT_EQ(match->captured(text, 3), QString());
    EXPECT_EQ(match->captured(text, -1), QString());
}

TEST(Regex, aCopyKeepsThePatternAfterTheOriginalIsGone)
{
    // Held by a unique_ptr so that it can be destroyed before the copy is used. A copy that leaned
    // on the original's storage would fail below.
    auto original = std::make_unique<Regex>(QStringLiteral("\\p{Hiragana}+"));
    const Regex copy = *original;
    original.reset();
    EXPECT_TRUE(copy.isValid());
    EXPECT_EQ(rangesOf(copy.allMatches(QStringLiteral("今日はいい天気"))), (QList<TextRange> { { 2, 3 } }));
}

TEST(Regex, anEscapedLiteralMatchesOnlyItselfInAndOutsideASet)
{
    const QString literal = QStringLiteral("a.b*c?+(d)[e]{f}^$|\\-&#/ x:=!<>,'\"~`@%;_");
    const Regex exact(Regex::escapedPattern(literal));
    ASSERT_TRUE(exact.isValid()) << exact.error().toStdString();
    EXPECT_TRUE(exact.matchesWhole(literal));
    // An unescaped dot would accept the Z as well. The replacement is done on a copy because
    // QString::replace changes the string in place.
    EXPECT_FALSE(exact.matchesWhole(QString(literal).replace(QLatin1Char('.'), QLatin1Char('Z'))));

    // These characters have a meaning inside a set: they can close it, form a range, negate it,
    // escape, nest or intersect. Escaped, they must all be plain members, and the set must hold no
    // letters.
    const QString specials = QStringLiteral("]-^\\[&");
    const Regex set(QStringLiteral("[") + Regex::escapedPattern(specials) + QStringLiteral("]+"));
    ASSERT_TRUE(set.isValid()) << set.error().toStdString();
    EXPECT_TRUE(set.matchesWhole(specials));
    EXPECT_FALSE(set.contains(QStringLiteral("abc")));
}

TEST(Regex, anEscapedTemplateInsertsItsTextLiterally)
{
    // Without escaping, $1 would insert the captured "x", and ${name} would refer to a group that
    // the pattern lacks.
    const QString literal = QStringLiteral("$1 \\ ${name} $");
    EXPECT_EQ(Regex(QStringLiteral("(x)")).replaceAll(QStringLiteral("axb"), Regex::escapedTemplate(literal)),
        QStringLiteral("a") + literal + QStringLiteral("b"));
}

} // namespace
} // namespace veltrin::platform::text
