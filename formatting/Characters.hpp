#pragma once
// The characters and words that the formatting rules count, shared by
// `Filler` and `FormatRules`.
//
// A character is a grapheme cluster (a base with its marks, a CR LF pair); its
// properties are those of its first scalar, so "é" written as e + U+0301 is one
// letter. A word is a maximal run of characters that are not white space
// (Unicode White_Space, line breaks included); empty runs do not count.
// Results are views into the text given, valid while it lives unchanged.
// Pure functions: any thread.

#include <QList>
#include <QString>
#include <QStringView>

namespace veltrin::characters {

[[nodiscard]] QList<QStringView> of(QStringView text);
[[nodiscard]] QList<QStringView> words(QStringView text);
[[nodiscard]] QString joined(const QList<QStringView>& pieces);

[[nodiscard]] bool isWhiteSpace(QStringView character);
// Unicode Alphabetic.
[[nodiscard]] bool isAlphabetic(QStringView character);
// A character with a numeric value (Numeric_Type other than none).
[[nodiscard]] bool isNumeric(QStringView character);
// General category L (Lu, Ll, Lt, Lm, Lo).
[[nodiscard]] bool isLetter(QStringView character);
// General category P.
[[nodiscard]] bool isPunctuation(QStringView character);
// General category S.
[[nodiscard]] bool isSymbol(QStringView character);
// Upper-case as a whole: upper-casing leaves it as it is and lower-casing
// changes it ("A", "Ä"; not "ǅ", "1" or "ß").
[[nodiscard]] bool isUppercase(QStringView character);

} // namespace veltrin::characters
