#pragma once
// Unicode normalisation and folding for comparing and searching text, with
// ICU's current Unicode tables.
//
// Contract
// - Pure functions, safe to call from any thread at once.
// - Lone surrogates pass through unchanged.
// - Text beyond ICU's string limit (2^31 - 1 code units) is returned unchanged.

#include <QString>

namespace veltrin::platform::text {

enum class NormalForm { nfc, nfd, nfkc, nfkd };

[[nodiscard]] QString normalized(const QString& text, NormalForm form);

enum Folding { caseInsensitive = 1, diacriticInsensitive = 2, widthInsensitive = 4 };

// Folds `text` by a combination of Folding values (other bits are ignored):
// - widthInsensitive: fullwidth and halfwidth forms (U+3000, U+FF00-U+FFEF)
//   become their usual form, as NFKC would map them ("Ｆｕｌｌ" -> "Full",
//   "ｶﾞ" -> "ガ"); nothing else is touched (no "ﬁ" -> "fi").
// - caseInsensitive: full Unicode case folding ("Straße" -> "strasse").
// - diacriticInsensitive: decomposes, drops every nonspacing mark (\p{Mn})
//   and recomposes ("Crème" -> "Creme"); the result is NFC.
// Applied in that order, so marks that case folding makes ("İ" -> "i" + U+0307)
// are dropped too.
[[nodiscard]] QString folded(const QString& text, int options);

} // namespace veltrin::platform::text
