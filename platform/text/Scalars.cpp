/*
 * Looks up Unicode properties of single code points in ICU and decodes UTF-16 text into scalars.
 * The lookups translate ICU's enumerations into this layer's own, so callers need no ICU types.
 * The class tests take a category already looked up, letting one lookup serve several tests. The
 * iterator stores a view and an offset and decodes anew on each dereference, and its increment
 * relies on the length decoded here.
 */
#include "platform/text/Scalars.hpp"

#include <unicode/uchar.h>

namespace veltrin::platform::text {

GeneralCategory generalCategory(char32_t scalar)
{
    // Spelled out because the two enumerations are numbered differently: ICU starts with
    // U_UNASSIGNED at 0 and puts enclosing marks before spacing marks, so a cast would give wrong
    // categories.
    switch (u_charType(static_cast<UChar32>(scalar))) {
    case U_UPPERCASE_LETTER:
        return GeneralCategory::uppercaseLetter;
    case U_LOWERCASE_LETTER:
        return GeneralCategory::lowercaseLetter;
    case U_TITLECASE_LETTER:
        return GeneralCategory::titlecaseLetter;
    case U_MODIFIER_LETTER:
        return GeneralCategory::modifierLetter;
    case U_OTHER_LETTER:
        return GeneralCategory::otherLetter;
    case U_NON_SPACING_MARK:
        return GeneralCategory::nonspacingMark;
    case U_COMBINING_SPACING_MARK:
        return GeneralCategory::spacingMark;
    case U_ENCLOSING_MARK:
        return GeneralCategory::enclosingMark;
    case U_DECIMAL_DIGIT_NUMBER:
        return GeneralCategory::decimalNumber;
    case U_LETTER_NUMBER:
        return GeneralCategory::letterNumber;
    case U_OTHER_NUMBER:
        return GeneralCategory::otherNumber;
    case U_CONNECTOR_PUNCTUATION:
        return GeneralCategory::connectorPunctuation;
    case U_DASH_PUNCTUATION:
        return GeneralCategory::dashPunctuation;
    case U_START_PUNCTUATION:
        return GeneralCategory::openPunctuation;
    case U_END_PUNCTUATION:
        return GeneralCategory::closePunctuation;
    case U_INITIAL_PUNCTUATION:
        return GeneralCategory::initialPunctuation;
    case U_FINAL_PUNCTUATION:
        return GeneralCategory::finalPunctuation;
    case U_OTHER_PUNCTUATION:
        return GeneralCategory::otherPunctuation;
    case U_MATH_SYMBOL:
        return GeneralCategory::mathSymbol;
    case U_CURRENCY_SYMBOL:
        return GeneralCategory::currencySymbol;
    case U_MODIFIER_SYMBOL:
        return GeneralCategory::modifierSymbol;
    case U_OTHER_SYMBOL:
        return GeneralCategory::otherSymbol;
    case U_SPACE_SEPARATOR:
        return GeneralCategory::spaceSeparator;
    case U_LINE_SEPARATOR:
        return GeneralCategory::lineSeparator;
    case U_PARAGRAPH_SEPARATOR:
        return GeneralCategory::paragraphSeparator;
    case U_CONTROL_CHAR:
        return GeneralCategory::control;
    case U_FORMAT_CHAR:
        return GeneralCategory::format;
    case U_SURROGATE:
        return GeneralCategory::surrogate;
    case U_PRIVATE_USE_CHAR:
        return GeneralCategory::privateUse;
    default:
        // U_UNASSIGNED, and anything beyond U+10FFFF.
        return GeneralCategory::unassigned;
    }
}

// This and the four tests below compare enumerator positions. They hold only while GeneralCategory
// keeps each major class contiguous, with the same first and last members.
bool isLetter(GeneralCategory category)
{
    return category >= GeneralCategory::uppercaseLetter && category <= GeneralCategory::otherLetter;
}

bool isMark(GeneralCategory category)
{
    return category >= GeneralCategory::nonspacingMark && category <= GeneralCategory::enclosingMark;
}

// Goes by category, not numeric value: "5" (Nd) and "½" (No) pass, while "五" is otherLetter and
// does not.
bool isNumber(GeneralCategory category)
{
    return category >= GeneralCategory::decimalNumber && category <= GeneralCategory::otherNumber;
}

bool isPunctuation(GeneralCategory category)
{
    return category >= GeneralCategory::connectorPunctuation && category <= GeneralCategory::otherPunctuation;
}

// "+" is a mathSymbol and passes; the ASCII hyphen is dashPunctuation and belongs to
// isPunctuation.
bool isSymbol(GeneralCategory category)
{
    return category >= GeneralCategory::mathSymbol && category <= GeneralCategory::otherSymbol;
}

int combiningClass(char32_t scalar)
{
    return u_getCombiningClass(static_cast<UChar32>(scalar));
}

NumericType numericType(char32_t scalar)
{
    // Independent of the category: "5" is decimal, "²" digit, "½" numeric, and so is the letter
    // "五".
    switch (u_getIntPropertyValue(static_cast<UChar32>(scalar), UCHAR_NUMERIC_TYPE)) {
    case U_NT_DECIMAL:
        return NumericType::decimal;
    case U_NT_DIGIT:
        return NumericType::digit;
    case U_NT_NUMERIC:
        return NumericType::numeric;
    default:
        return NumericType::none;
    }
}

bool isWhiteSpace(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_WHITE_SPACE);
}

bool isAlphabetic(char32_t scalar)
{
    return u_hasBinaryProperty(static_cast<UChar32>(scalar), UCHAR_ALPHABETIC);
}

// Must not be called at end(), where there is no unit to read.
Scalar Scalars::Iterator::operator*() const
{
    const QChar unit = m_text[m_offset];
    // The bounds test has to come before the look at the next unit, as a text may end in a high
    // surrogate. D83D DE00 gives value 0x1F600 with length 2, and the increment then steps over
    // both units.
    if (unit.isHighSurrogate() && m_offset + 1 < m_text.size() && m_text[m_offset + 1].isLowSurrogate())
        return Scalar { QChar::surrogateToUcs4(unit, m_text[m_offset + 1]), m_offset, 2 };
    // Covers ordinary units and lone surrogates alike. The length is never 0, so a walk always
    // advances.
    return Scalar { unit.unicode(), m_offset, 1 };
}

char32_t firstScalar(QStringView text)
{
    // The empty text is handled first because its begin() equals end() and cannot be dereferenced.
    return text.isEmpty() ? char32_t(0xFFFD) : (*Scalars(text).begin()).value;
}

} // namespace veltrin::platform::text
