/*
 * Tests normalized() and folded() in two ways. Two tables give hand-written results for single
 * strings, each row naming a normal form or a set of folding options. Two loops then sweep whole
 * ranges of code points and compare folded() with results derived from Qt's Unicode data, printing
 * the failing code point in hex.
 */
#include "platform/text/Normalization.hpp"

#include "platform/text/tests/Printers.hpp"

#include <gtest/gtest.h>

namespace veltrin::platform::text {
namespace {

struct NormalCase {
    const char* name;
    QString text;
    NormalForm form;
    QString expected;

    friend void PrintTo(const NormalCase& c, std::ostream* out) { *out << c.name; }
};

class Normalized : public ::testing::TestWithParam<NormalCase> { };

TEST_P(Normalized, givesTheNormalForm)
{
    const auto& c = GetParam();
    EXPECT_EQ(normalized(c.text, c.form), c.expected);
}

// Canonical forms keep the ﬁ ligature, since it has only a compatibility decomposition; NFKC
// splits it into "fi". The three ǅ grow from 3 UTF-16 units to 9, as each becomes D, z and U+030C,
// so a result sized by its input would be too small. A lone surrogate passes through unchanged
// while the text before it is still composed.
INSTANTIATE_TEST_SUITE_P(Forms, Normalized,
    ::testing::Values(
        NormalCase { "e_acute_decomposed", QStringLiteral("é"), NormalForm::nfd, QStringLiteral("e\u0301") },
        NormalCase { "e_acute_composed", QStringLiteral("e\u0301"), NormalForm::nfc, QStringLiteral("é") },
        NormalCase {
            "angstrom_sign_becomes_a_ring", QStringLiteral("\u212B"), NormalForm::nfc, QStringLiteral("\u00C5") },
        NormalCase { "ligature_kept_by_canonical_form", QStringLiteral("ﬁ"), NormalForm::nfc, QStringLiteral("ﬁ") },
        NormalCase {
            "ligature_split_by_compatibility_form", QStringLiteral("ﬁ"), NormalForm::nfkc, QStringLiteral("fi") },
        NormalCase { "circled_digit", QStringLiteral("①"), NormalForm::nfkd, QStringLiteral("1") },
        NormalCase {
            "hangul_syllable_to_jamo", QStringLiteral("한"), NormalForm::nfd, QStringLiteral("\u1112\u1161\u11AB") },
        NormalCase { "fullwidth_to_ascii", QStringLiteral("Ｆｕｌｌ"), NormalForm::nfkc, QStringLiteral("Full") },
        NormalCase { "text_growing_past_its_length", QStringLiteral("ǅǅǅ"), NormalForm::nfkd,
            QStringLiteral("Dz\u030CDz\u030CDz\u030C") },
        NormalCase { "empty", QString(), NormalForm::nfc, QString() },
        NormalCase { "lone_surrogate_kept", QStringLiteral("e\u0301") + QChar(0xD800), NormalForm::nfc,
            QStringLiteral("é") + QChar(0xD800) }),
    [](const auto& info) { return std::string(info.param.name); });

// options is a bit set: the folding flags are joined with |, and 0 asks for no folding at all.
struct FoldCase {
    const char* name;
    QString text;
    int options;
    QString expected;

    friend void PrintTo(const FoldCase& c, std::ostream* out) { *out << c.name; }
};

class Folded : public ::testing::TestWithParam<FoldCase> { };

TEST_P(Folded, foldsWhatTheOptionsName)
{
    const auto& c = GetParam();
    EXPECT_EQ(folded(c.text, c.options), c.expected);
}

// Foldings combine: İ folds by case to i plus U+0307, and only diacriticInsensitive then drops
// that dot. Full case folding may lengthen text, as ß becomes ss. Width folding has to join ｶ and
// its separate voiced mark into the single ガ, yet leave ﬁ and ① alone, so plain NFKC over the text
// would be wrong. Letters such as ø and Ł have no decomposition and therefore keep their strokes.
INSTANTIATE_TEST_SUITE_P(Options, Folded,
    ::testing::Values(
        FoldCase { "nothing_without_options", QStringLiteral("Straße Ｆ é"), 0, QStringLiteral("Straße Ｆ é") },
        FoldCase { "sharp_s_full_case_folding", QStringLiteral("Straße"), caseInsensitive, QStringLiteral("strasse") },
        FoldCase { "final_sigma", QStringLiteral("ΣΑΣ ς"), caseInsensitive, QStringLiteral("σασ σ") },
        FoldCase { "dotted_capital_i_keeps_its_dot", QStringLiteral("İ"), caseInsensitive, QStringLiteral("i\u0307") },
        FoldCase { "dotted_capital_i_without_diacritics", QStringLiteral("İ"), caseInsensitive | diacriticInsensitive,
            QStringLiteral("i") },
        FoldCase { "diacritics_dropped_case_kept", QStringLiteral("Crème Brûlée"), diacriticInsensitive,
            QStringLiteral("Creme Brulee") },
        FoldCase {
            "decomposed_marks_dropped", QStringLiteral("e\u0301\u0323"), diacriticInsensitive, QStringLiteral("e") },
        FoldCase {
            "letters_without_decomposition_kept", QStringLiteral("ø Ł"), diacriticInsensitive, QStringLiteral("ø Ł") },
        FoldCase { "hangul_recomposed", QStringLiteral("한국"), diacriticInsensitive, QStringLiteral("한국") },
        FoldCase { "fullwidth_latin_and_space", QStringLiteral("Ｆｕｌｌ　ｗｉｄｔｈ！"), widthInsensitive,
            QStringLiteral("Full width!") },
        FoldCase { "halfwidth_katakana", QStringLiteral("ｶﾀｶﾅ"), widthInsensitive, QStringLiteral("カタカナ") },
        FoldCase {
            "halfwidth_voiced_marks_compose", QStringLiteral("ｶﾞｷﾞﾊﾟ"), widthInsensitive, QStringLiteral("ガギパ") },
        FoldCase { "other_compatibility_forms_kept", QStringLiteral("ﬁ①ｶ"), widthInsensitive, QStringLiteral("ﬁ①カ") },
        FoldCase { "width_not_folded_by_case_alone", QStringLiteral("Ａ"), caseInsensitive, QStringLiteral("ａ") },
        FoldCase { "all_together", QStringLiteral("Ｃｒèｍｅ"),
            caseInsensitive | diacriticInsensitive | widthInsensitive, QStringLiteral("creme") },
        FoldCase { "lone_surrogate_kept", QStringLiteral("É") + QChar(0xDC00),
            caseInsensitive | diacriticInsensitive | widthInsensitive, QStringLiteral("e") + QChar(0xDC00) }),
    [](const auto& info) { return std::string(info.param.name); });

// Qt's own Unicode tables give an obviously correct reference for the letters
// of the Latin, Greek and Cyrillic blocks, whose decompositions are settled.
QString withoutMarksByQt(const QString& text)
{
    QString kept;
    // Decomposing first turns é into e and U+0301, so the mark can be dropped by itself. The loop
    // sees UTF-16 units, which is enough here because the blocks tested lie below U+10000.
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        // Only nonspacing marks go. Enclosing marks such as U+0488, inside the Cyrillic range
        // below, are kept, and a nonspacing mark standing alone gives an empty string.
        if (c.category() != QChar::Mark_NonSpacing)
            kept.append(c);
    }
    // Recomposes what NFD took apart but the filter kept, so that the reference is in composed
    // form like the folded text.
    return kept.normalized(QString::NormalizationForm_C);
}

TEST(Folded, diacriticFoldingAgreesWithAReferenceOverWholeBlocks)
{
    // Both ends are inclusive. Every code point between them is tested, unassigned ones such as
    // U+0378 included.
    const std::pair<char32_t, char32_t> blocks[]
        = { { 0x00C0, 0x024F }, { 0x0370, 0x03FF }, { 0x0400, 0x04FF }, { 0x1E00, 0x1EFF } };
    for (const auto& [first, last] : blocks) {
        for (char32_t c = first; c <= last; ++c) {
            const QString character = QString::fromUcs4(&c, 1);
            EXPECT_EQ(folded(character, diacriticInsensitive), withoutMarksByQt(character))
                << "U+" << std::hex << static_cast<unsigned>(c);
        }
    }
}

TEST(Folded, widthFoldingOfEachFormIsItsCompatibilityMapping)
{
    // The ideographic space is a wide form too, but it lies outside the range swept below and
    // needs its own check.
    EXPECT_EQ(folded(QStringLiteral("\u3000"), widthInsensitive), QStringLiteral(" "));
    for (char16_t c = 0xFF01; c <= 0xFFEE; ++c) {
        const QString character(QChar { c });
        // Skips code points in the range that have no wide or narrow mapping, unassigned ones
        // among them. For the rest, NFKC of the single character serves as the expected result.
        if (QChar(c).decompositionTag() != QChar::Wide && QChar(c).decompositionTag() != QChar::Narrow)
            continue;
        EXPECT_EQ(folded(character, widthInsensitive), character.normalized(QString::NormalizationForm_KC))
            << "U+" << std::hex << static_cast<unsigned>(c);
    }
}

} // namespace
} // namespace veltrin::platform::text
