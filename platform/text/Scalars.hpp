#pragma once
// Unicode scalars: the properties the text rules test, with ICU's current
// Unicode tables, and a walk over a QString scalar by scalar.
//
// Contract
// - Pure functions, safe to call from any thread at once.
// - A walk joins each high surrogate with the low surrogate after it; a lone
//   surrogate is a scalar of its own, one code unit long, so a walk always
//   covers the whole text and its offsets are valid in it.
// - Offsets and lengths are UTF-16 code units.

#include <QString>

#include <cstdint>
#include <iterator>

namespace veltrin::platform::text {

// Unicode's general categories (UCD field 2), in the order of the standard.
enum class GeneralCategory {
    uppercaseLetter, // Lu
    lowercaseLetter, // Ll
    titlecaseLetter, // Lt
    modifierLetter, // Lm
    otherLetter, // Lo
    nonspacingMark, // Mn
    spacingMark, // Mc
    enclosingMark, // Me
    decimalNumber, // Nd
    letterNumber, // Nl
    otherNumber, // No
    connectorPunctuation, // Pc
    dashPunctuation, // Pd
    openPunctuation, // Ps
    closePunctuation, // Pe
    initialPunctuation, // Pi
    finalPunctuation, // Pf
    otherPunctuation, // Po
    mathSymbol, // Sm
    currencySymbol, // Sc
    modifierSymbol, // Sk
    otherSymbol, // So
    spaceSeparator, // Zs
    lineSeparator, // Zl
    paragraphSeparator, // Zp
    control, // Cc
    format, // Cf
    surrogate, // Cs
    privateUse, // Co
    unassigned, // Cn
};

[[nodiscard]] GeneralCategory generalCategory(char32_t scalar);
// The major classes of the categories: L, M, N, P, S.
[[nodiscard]] bool isLetter(GeneralCategory category);
[[nodiscard]] bool isMark(GeneralCategory category);
[[nodiscard]] bool isNumber(GeneralCategory category);
[[nodiscard]] bool isPunctuation(GeneralCategory category);
[[nodiscard]] bool isSymbol(GeneralCategory category);

// The canonical combining class, 0 to 254; 0 for starters and unassigned scalars.
[[nodiscard]] int combiningClass(char32_t scalar);

// Unicode's Numeric_Type: none for a scalar without a numeric value.
enum class NumericType { none, decimal, digit, numeric };
[[nodiscard]] NumericType numericType(char32_t scalar);

// The binary properties White_Space and Alphabetic.
[[nodiscard]] bool isWhiteSpace(char32_t scalar);
[[nodiscard]] bool isAlphabetic(char32_t scalar);

// One scalar of a text and where it stands in it.
struct Scalar {
    char32_t value; // a lone surrogate stands for itself
    qsizetype offset; // UTF-16 code units from the start of the text
    qsizetype length; // 1 or 2

    friend bool operator==(const Scalar&, const Scalar&) = default;
};

// The scalars of a text, in order: `for (const Scalar s : Scalars(text))`.
// Reads the text in place; it must outlive the walk and stay unchanged.
class Scalars {
public:
    explicit Scalars(QStringView text)
        : m_text(text)
    {
    }

    class Iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Scalar;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Scalar;

        Iterator() = default;
        Iterator(QStringView text, qsizetype offset)
            : m_text(text)
            , m_offset(offset)
        {
        }

        [[nodiscard]] Scalar operator*() const;
        Iterator& operator++()
        {
            m_offset += (**this).length;
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_offset == b.m_offset; }

    private:
        QStringView m_text;
        qsizetype m_offset = 0;
    };

    [[nodiscard]] Iterator begin() const { return Iterator(m_text, 0); }
    [[nodiscard]] Iterator end() const { return Iterator(m_text, m_text.size()); }

private:
    QStringView m_text;
};

// The first scalar of a non-empty text (a lone surrogate for itself); U+FFFD
// for the empty text.
[[nodiscard]] char32_t firstScalar(QStringView text);

} // namespace veltrin::platform::text
