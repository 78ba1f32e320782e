/*
 * Checks the Unicode properties of single code points and the walk that splits UTF-16 text into
 * them. A table compares five property functions per code point, and a further test checks the
 * predicates that sort general categories into major classes. The walk tests then look at each
 * Scalar's value, offset and length, above all where surrogates are unpaired. Malformed or
 * out-of-range input must still give a defined answer throughout.
 */
#include "platform/text/Scalars.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace veltrin::platform::text {

// Stands outside the unnamed namespace because argument-dependent lookup, by which GoogleTest
// finds it, does not look in there. std::hex stays set on a stream, so std::dec must come before
// the offset and length.
void PrintTo(const Scalar& s, std::ostream* out)
{
    *out << "U+" << std::hex << uint32_t(s.value) << std::dec << " @" << s.offset << "+" << s.length;
}

namespace {

// scalar is a char32_t and not a QChar, so a row can hold code points above U+FFFF, lone
// surrogates and even values beyond Unicode.
struct PropertyCase {
    const char* name;
    char32_t scalar;
    GeneralCategory category;
    int combining;
    NumericType numeric;
    bool whiteSpace;
    bool alphabetic;

    friend void PrintTo(const PropertyCase& c, std::ostream* out) { *out << c.name; }
};

class ScalarProperties : public ::testing::TestWithParam<PropertyCase> { };

// All five checks are EXPECTs, so one wrong property does not hide the others of the same code
// point.
TEST_P(ScalarProperties, areUnicodes)
{
    const auto& c = GetParam();
    EXPECT_EQ(generalCategory(c.scalar), c.category);
    EXPECT_EQ(combiningClass(c.scalar), c.combining);
    EXPECT_EQ(numericType(c.scalar), c.numeric);
    EXPECT_EQ(isWhiteSpace(c.scalar), c.whiteSpace);
    EXPECT_EQ(isAlphabetic(c.scalar), c.alphabetic);
}

using C = GeneralCategory;
using N = NumericType;

// Has at least one row for each of Unicode's thirty general categories. The other columns do not
// follow from the category: 五 is a letter and yet numeric, the Devanagari vowel sign is a mark and
// yet alphabetic, and a line feed is a control that counts as white space while U+200B does not.
// Surrogates are written as casts because a character literal cannot name them. 0x110000 is one
// past the last code point and must read as unassigned.
INSTANTIATE_TEST_SUITE_P(Scalars, ScalarProperties,
    ::testing::Values(PropertyCase { "capital_a", U'A', C::uppercaseLetter, 0, N::none, false, true },
        PropertyCase { "sharp_s", U'ß', C::lowercaseLetter, 0, N::none, false, true },
        PropertyCase { "titlecase_dz", U'ǅ', C::titlecaseLetter, 0, N::none, false, true },
        PropertyCase { "modifier_letter_small_h", U'ʰ', C::modifierLetter, 0, N::none, false, true },
        PropertyCase { "han", U'漢', C::otherLetter, 0, N::none, false, true },
        PropertyCase { "combining_acute", U'\u0301', C::nonspacingMark, 230, N::none, false, false },
        PropertyCase { "combining_cedilla", U'\u0327', C::nonspacingMark, 202, N::none, false, false },
        PropertyCase { "devanagari_vowel_sign_aa", U'\u093E', C::spacingMark, 0, N::none, false, true },
        PropertyCase { "enclosing_circle", U'\u20DD', C::enclosingMark, 0, N::none, false, false },
        PropertyCase { "digit_seven", U'7', C::decimalNumber, 0, N::decimal, false, false },
        PropertyCase { "roman_numeral_five", U'Ⅴ', C::letterNumber, 0, N::numeric, false, true },
        PropertyCase { "superscript_two", U'²', C::otherNumber, 0, N::digit, false, false },
        PropertyCase { "vulgar_half", U'½', C::otherNumber, 0, N::numeric, false, false },
        PropertyCase { "han_number_five", U'五', C::otherLetter, 0, N::numeric, false, true },
        PropertyCase { "underscore", U'_', C::connectorPunctuation, 0, N::none, false, false },
        PropertyCase { "hyphen", U'-', C::dashPunctuation, 0, N::none, false, false },
        PropertyCase { "left_parenthesis", U'(', C::openPunctuation, 0, N::none, false, false },
        PropertyCase { "right_parenthesis", U')', C::closePunctuation, 0, N::none, false, false },
        PropertyCase { "left_double_quote", U'“', C::initialPunctuation, 0, N::none, false, false },
        PropertyCase { "right_single_quote", U'’', C::finalPunctuation, 0, N::none, false, false },
        PropertyCase { "ellipsis", U'…', C::otherPunctuation, 0, N::none, false, false },
        PropertyCase { "plus", U'+', C::mathSymbol, 0, N::none, false, false },
        PropertyCase { "euro", U'€', C::currencySymbol, 0, N::none, false, false },
        PropertyCase { "grave_accent", U'`', C::modifierSymbol, 0, N::none, false, false },
        PropertyCase { "emoji", U'😀', C::otherSymbol, 0, N::none, false, false },
        PropertyCase { "space", U' ', C::spaceSeparator, 0, N::none, true, false },
        PropertyCase { "ideographic_space", U'\u3000', C::spaceSeparator, 0, N::none, true, false },
        PropertyCase { "line_separator", U'\u2028', C::lineSeparator, 0, N::none, true, false },
        PropertyCase { "paragraph_separator", U'\u2029', C::paragraphSeparator, 0, N::none, true, false },
        PropertyCase { "line_feed", U'\n', C::control, 0, N::none, true, false },
        PropertyCase { "zero_width_space", U'\u200B', C::format, 0, N::none, false, false },
        PropertyCase { "lone_surrogate", char32_t(0xD800), C::surrogate, 0, N::none, false, false },
        PropertyCase { "private_use", U'\uE000', C::privateUse, 0, N::none, false, false },
        PropertyCase { "unassigned", char32_t(0x0378), C::unassigned, 0, N::none, false, false },
        PropertyCase { "beyond_unicode", char32_t(0x110000), C::unassigned, 0, N::none, false, false }),
    [](const auto& info) { return std::string(info.param.name); });

// The predicates take a category, not a code point. Each gets two members of its own class and one
// from another as the counterexample: letters reject a mark, marks a number, numbers a
// punctuation, punctuation a symbol and symbols a separator.
TEST(GeneralCategoryClasses, groupTheCategoriesByTheirMajorClass)
{
    EXPECT_TRUE(isLetter(C::uppercaseLetter));
    EXPECT_TRUE(isLetter(C::otherLetter));
    EXPECT_FALSE(isLetter(C::nonspacingMark));
    EXPECT_TRUE(isMark(C::nonspacingMark));
    EXPECT_TRUE(isMark(C::enclosingMark));
    EXPECT_FALSE(isMark(C::decimalNumber));
    EXPECT_TRUE(isNumber(C::decimalNumber));
    EXPECT_TRUE(isNumber(C::otherNumber));
    EXPECT_FALSE(isNumber(C::connectorPunctuation));
    EXPECT_TRUE(isPunctuation(C::connectorPunctuation));
    EXPECT_TRUE(isPunctuation(C::otherPunctuation));
    EXPECT_FALSE(isPunctuation(C::mathSymbol));
    EXPECT_TRUE(isSymbol(C::mathSymbol));
    EXPECT_TRUE(isSymbol(C::otherSymbol));
    EXPECT_FALSE(isSymbol(C::spaceSeparator));
}

// Collects the scalars in a vector so that a test can compare the whole walk at once, offsets and
// lengths included. The temporary Scalars lives until the loop ends.
std::vector<Scalar> walk(const QString& text)
{
    std::vector<Scalar> scalars;
    for (const Scalar scalar : Scalars(text))
        scalars.push_back(scalar);
    return scalars;
}

TEST(ScalarWalk, joinsSurrogatePairsAndKeepsLoneSurrogatesAsOneUnit)
{
    QString text = QStringLiteral("a😀");
    text.append(QChar(0xDC00)); // a low surrogate with no high one
    text.append(QStringLiteral("é"));
    text.append(QChar(0xD83D)); // a high surrogate at the very end
    // The offsets add up the lengths before them: "a" at 0, the emoji at 1 with two units, the
    // stray low surrogate at 3, é at 4 and the last unit at 5. That last unit is the same high
    // surrogate that begins the emoji, but with nothing after it, it must stand alone and the walk
    // must not read past the end.
    EXPECT_EQ(walk(text),
        (std::vector<Scalar> {
            { U'a', 0, 1 }, { U'😀', 1, 2 }, { char32_t(0xDC00), 3, 1 }, { U'é', 4, 1 }, { char32_t(0xD83D), 5, 1 } }));
}

// A high surrogate joins only with a low one. Taking the next unit regardless would swallow the x.
TEST(ScalarWalk, ofAHighSurrogateBeforeALetterIsTwoScalars)
{
    QString text;
    text.append(QChar(0xD800));
    text.append(QLatin1Char('x'));
    EXPECT_EQ(walk(text), (std::vector<Scalar> { { char32_t(0xD800), 0, 1 }, { U'x', 1, 1 } }));
}

TEST(ScalarWalk, ofTheEmptyTextHasNoScalars)
{
    EXPECT_TRUE(walk(QString()).empty());
    // With no scalar to return, firstScalar answers U+FFFD, the replacement character. For the
    // emoji it must return the joined pair, not its first half.
    EXPECT_EQ(firstScalar(QString()), char32_t(0xFFFD));
    EXPECT_EQ(firstScalar(QStringLiteral("😀!")), U'😀');
}

} // namespace
} // namespace veltrin::platform::text
