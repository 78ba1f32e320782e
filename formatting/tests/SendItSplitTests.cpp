/*
 * Checks SendIt::split against a small hand-written rule set, so that each rule shows its effect
 * in a phrase of its own. The tests share one parsed set, built on first use and never changed. A
 * table of English phrases runs through a single parameterised test, while plain tests cover what
 * the table can't vary: the order of languages, unknown codes, absent rules and the parsed word
 * sets. Many cases come in pairs that differ by one word, so a change to the rules or to the
 * splitting should be checked against both.
 */
#include "formatting/SendIt.hpp"

#include "formatting/tests/TestRules.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// A function-local static is built on the first call, and references into it stay valid for the
// rest of the run.
const SendIt::Rules& rules()
{
    static const SendIt::Rules built(testing::testRules);
    return built;
}

struct SplitCase {
    const char* name;
    QString text;
    // Present but empty when the command is the whole text; absent when there is no command, or
    // when it is refused.
    std::optional<QString> before;

    friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.name; }
};

class SendItSplit : public ::testing::TestWithParam<SplitCase> { };

// A match in "said" is taken, even if "near" holds it too ("zend it"). Otherwise a near match is
// refused, with z read as s: "zand it" falls with "sand it". Fillers are dropped first, so "well
// sand it" is near as well. After a refusal the closing pattern may still propose the last word:
// "sand it sendit" gives "sand it", since "sendit" is a target.
TEST_P(SendItSplit, returnsTheTextBeforeATrailingCommand)
{
    const auto& c = GetParam();
    EXPECT_EQ(SendIt::split(c.text, { QStringLiteral("en") }, &rules()), c.before) << c.text.toStdString();
}

const std::optional<QString> none;

INSTANTIATE_TEST_SUITE_P(Texts, SendItSplit,
    ::testing::Values(SplitCase { "command_alone_is_empty", QStringLiteral("send it"), QString() },
        SplitCase { "command_alone_with_punctuation", QStringLiteral("Send it."), QString() },
        SplitCase {
            "everything_from_the_match_start_goes", QStringLiteral("Done send it to Bob"), QStringLiteral("Done") },
        SplitCase {
            "white_space_goes_punctuation_stays", QStringLiteral("Done,  \n send it"), QStringLiteral("Done,") },
        SplitCase { "composed_output_from_decomposed_input", QStringLiteral("Cafe\u0301 send it"),
            QStringLiteral("Caf\u00e9") },
        SplitCase { "matched_folded_but_kept_as_said", QStringLiteral("ÉTÉ Sénd ÍT"), QStringLiteral("ÉTÉ") },
        SplitCase { "near_miss", QStringLiteral("fine sand it"), none },
        SplitCase { "said_beats_near", QStringLiteral("fine zend it"), QStringLiteral("fine") },
        SplitCase { "said_beats_the_near_variant", QStringLiteral("fine cand it"), QStringLiteral("fine") },
        SplitCase { "z_variant_is_near", QStringLiteral("fine zand it"), none },
        SplitCase { "c_variant_not_near", QStringLiteral("fine cend it"), QStringLiteral("fine") },
        SplitCase { "leading_filler_dropped_before_the_near_test", QStringLiteral("fine well sand it"), none },
        SplitCase {
            "leading_fillers_leave_with_the_command", QStringLiteral("fine oh well send it"), QStringLiteral("fine") },
        SplitCase { "last_word_never_dropped", QStringLiteral("Fine, oh"), QStringLiteral("Fine,") },
        SplitCase { "closing_through_targets", QStringLiteral("Done, sendit"), QStringLiteral("Done,") },
        SplitCase { "closing_after_a_near_miss", QStringLiteral("sand it sendit"), QStringLiteral("sand it") },
        SplitCase { "closing_outside_targets", QStringLiteral("Done, later"), none },
        SplitCase { "closing_tested_for_a_condition", QStringLiteral("If so, sendit"), none },
        SplitCase { "opener_with_mark", QStringLiteral("if it works then send it"), none },
        SplitCase {
            "opener_without_mark_is_not_tested", QStringLiteral("if it works send it"), QStringLiteral("if it works") },
        SplitCase { "opener_in_a_later_clause", QStringLiteral("It works, if so then send it"), none },
        SplitCase { "start_only_opener_in_a_later_clause", QStringLiteral("It works, so then send it"),
            QStringLiteral("It works, so") },
        SplitCase { "start_only_compared_case_folded", QStringLiteral("It works, So then send it"),
            QStringLiteral("It works, So") },
        SplitCase { "start_only_opener_in_the_first_clause", QStringLiteral("So it works then send it"), none },
        SplitCase { "only_the_last_sentence_counts", QStringLiteral("If so. Fine then send it"),
            QStringLiteral("If so. Fine") },
        SplitCase { "quotes_before_the_opener", QStringLiteral("It works, «if so then send it"), none },
        SplitCase { "conjunctions_before_the_opener", QStringLiteral("It works, and if so then send it"), none },
        SplitCase { "ending", QStringLiteral("I will then send it"), none },
        SplitCase { "ending_of_the_last_non_empty_clause", QStringLiteral("I will, then send it"), none },
        SplitCase { "ending_without_mark_is_not_tested", QStringLiteral("I will send it"), QStringLiteral("I will") },
        SplitCase { "no_command", QStringLiteral("sounds good"), none }, SplitCase { "empty", QString(), none }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SendItSplitLanguages, theFirstLanguageThatFindsTheCommandDecides)
{
    const QString both = QStringLiteral("send it schick es");
    // German comes first and cuts at "schick es", so the English command stays in the text.
    EXPECT_EQ(SendIt::split(both, { QStringLiteral("de"), QStringLiteral("en") }, &rules()), QStringLiteral("send it"));
    // English cuts at the very start, and everything after the match start goes with it, "schick
    // es" included.
    EXPECT_EQ(SendIt::split(both, { QStringLiteral("en"), QStringLiteral("de") }, &rules()), QString());
    // English finds nothing here: its closing pattern proposes "es", which is not a target. The
    // search then moves on to German.
    EXPECT_EQ(
        SendIt::split(QStringLiteral("Fertig, schick es"), { QStringLiteral("en"), QStringLiteral("de") }, &rules()),
        QStringLiteral("Fertig,"));
}

TEST(SendItSplitLanguages, aLanguageWithoutEndingTestsOnlyItsOpener)
{
    const QStringList de { QStringLiteral("de") };
    // The German mark is an empty group that takes part in every match, so the condition test
    // runs, but with no ending pattern "will" doesn't count.
    EXPECT_EQ(SendIt::split(QStringLiteral("I will schick es"), de, &rules()), QStringLiteral("I will"));
    EXPECT_EQ(SendIt::split(QStringLiteral("wenn das geht, schick es"), de, &rules()), std::nullopt);
}

TEST(SendItSplitLanguages, skipsUnknownCodesAndFindsNothingWithoutCodesOrRules)
{
    const QString text = QStringLiteral("Done send it");
    // An unknown code is passed over and doesn't end the search.
    EXPECT_EQ(SendIt::split(text, { QStringLiteral("fr"), QStringLiteral("en") }, &rules()), QStringLiteral("Done"));
    EXPECT_EQ(SendIt::split(text, { QStringLiteral("fr") }, &rules()), std::nullopt);
    EXPECT_EQ(SendIt::split(text, {}, &rules()), std::nullopt);
    EXPECT_EQ(SendIt::split(text, { QStringLiteral("en") }, nullptr), std::nullopt);
}

TEST(SendItRules, keepWordSetsAsGivenWithDuplicatesCollapsed)
{
    // Needs "en" in testRules, as the iterator is dereferenced directly.
    const SendIt::Language& en = *rules().languages.constFind(QStringLiteral("en"));
    // The JSON lists "well" twice.
    EXPECT_EQ(en.fillers, (QSet<QString> { QStringLiteral("well"), QStringLiteral("oh") }));
    // The JSON gives the quotes as one string; each character becomes an entry.
    EXPECT_EQ(rules().quotes, (QSet<QString> { QStringLiteral("\""), QStringLiteral("«") }));
    EXPECT_TRUE(en.ending);
    EXPECT_FALSE(rules().languages.constFind(QStringLiteral("de"))->ending);
    EXPECT_EQ(rules().languages.size(), 2);
}

} // namespace
} // namespace veltrin
