/*
 * Runs `Filler::strip` over a table of named texts and compares the whole result, spacing and
 * punctuation included. Each row is one test; rows made with `same` expect the text back
 * unchanged.
 */
#include "formatting/Filler.hpp"

#include <gtest/gtest.h>

namespace veltrin {
namespace {

// The name serves both as the test's name and as its printed form.
struct StripCase {
    const char* name;
    QString text;
    QString stripped;

    // GoogleTest finds this by argument-dependent lookup; without it a failing case would be
    // printed as raw bytes.
    friend void PrintTo(const StripCase& c, std::ostream* out) { *out << c.name; }
};

class FillerStrip : public ::testing::TestWithParam<StripCase> { };

TEST_P(FillerStrip, dropsFillersAndFragmentsAndMendsTheirPunctuation)
{
    const auto& c = GetParam();
    EXPECT_EQ(Filler::strip(c.text), c.stripped) << c.text.toStdString();
}

// For texts that must come back as they went in, so input and expectation cannot drift apart.
StripCase same(const char* name, const QString& text)
{
    return StripCase { name, text, text };
}

// Names must be unique and use only letters, digits and underscores, as GoogleTest builds the test
// names from them. The rows fix three rules that are easy to break. A capital passes on only from
// a capitalised filler: "Um, so we go" gives "So we go", "um, so we go" does not. White space is
// rewritten only when a word drops: "one\n\nuh  two" becomes "one two", while a text without
// fillers keeps its breaks and tabs. A text of nothing but fillers, "Um. Uh.", is returned whole
// instead of empty.
INSTANTIATE_TEST_SUITE_P(Texts, FillerStrip,
    ::testing::Values(
        StripCase { "leading_filler_with_comma", QStringLiteral("Um, I think so."), QStringLiteral("I think so.") },
        StripCase { "lower_case_filler_keeps_lower_case", QStringLiteral("um, so we go"), QStringLiteral("so we go") },
        StripCase {
            "capital_filler_passes_its_capital_on", QStringLiteral("Um, so we go"), QStringLiteral("So we go") },
        StripCase { "full_stop_replaces_the_comma_before", QStringLiteral("I think that is it, um."),
            QStringLiteral("I think that is it.") },
        StripCase { "question_mark_moves_back", QStringLiteral("Really hmm?"), QStringLiteral("Really?") },
        StripCase { "commas_of_a_mid_filler_go", QStringLiteral("so, uh, we go"), QStringLiteral("so, we go") },
        StripCase { "fragment", QStringLiteral("We need th- the plan"), QStringLiteral("We need the plan") },
        StripCase {
            "fragment_keeps_its_comma", QStringLiteral("We need th-, the plan"), QStringLiteral("We need, the plan") },
        StripCase { "filler_after_a_sentence_capitalises", QStringLiteral("Done. Uh, next step"),
            QStringLiteral("Done. Next step") },
        StripCase { "lower_filler_after_a_sentence_does_not", QStringLiteral("Done. uh, next step"),
            QStringLiteral("Done. next step") },
        StripCase { "erm", QStringLiteral("Erm we go"), QStringLiteral("We go") },
        StripCase { "ugh", QStringLiteral("fine Ugh"), QStringLiteral("fine") },
        StripCase { "hmm_with_ellipsis", QStringLiteral("so Hmm... yes"), QStringLiteral("so... yes") },
        StripCase { "umlaut_filler", QStringLiteral("Ähm, ja"), QStringLiteral("Ja") },
        StripCase { "cyrillic_em", QStringLiteral("Эм, да"), QStringLiteral("Да") },
        StripCase { "cyrillic_hm", QStringLiteral("ну Хм, да"), QStringLiteral("ну да") },
        StripCase { "cyrillic_mmm", QStringLiteral("да ммм нет"), QStringLiteral("да нет") },
        StripCase { "line_breaks_become_spaces_once_a_word_drops", QStringLiteral("one\n\nuh  two"),
            QStringLiteral("one two") },
        same("oh_stays", QStringLiteral("oh, we go")), same("er_stays", QStringLiteral("er we go")),
        same("mm_stays", QStringLiteral("mm we go")), same("ahem_stays", QStringLiteral("ahem we go")),
        same("uh_huh_stays", QStringLiteral("uh-huh we go")), same("e_mail_stays", QStringLiteral("send an e-mail")),
        same("lone_hyphen_stays", QStringLiteral("this - that")),
        same("no_filler_byte_for_byte", QStringLiteral("First line.\n\nSecond  line,\tthird\r\nend ")),
        same("only_fillers", QStringLiteral("Um. Uh.")), same("empty", QString())),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace veltrin
