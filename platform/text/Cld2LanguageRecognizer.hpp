#pragma once
// The language recogniser over CLD2 (Compact Language Detector 2), reading
// plain text.
//
// How CLD2's answer becomes hypotheses
// - CLD2 names at most three languages, each with the percentage of the text's
//   letters it ascribes to it, and one flag telling whether its answer is
//   reliable. A language's probability is its percentage / 100 when reliable,
//   and half that when not, so an unreliable answer never exceeds 0.5. Short
//   text still gets CLD2's best guess, flagged unreliable when CLD2 is unsure.
// - Constraints only filter: a language outside them is dropped and the others
//   keep their probability (no renormalising), so text mostly in an excluded
//   language yields a small probability or none at all. CLD2's own language
//   hints are not used for constraints: they proved erratic (an English word,
//   hinted "en,de", came out German).
// - CLD2's legacy codes are renamed: zh -> zh-Hans, no -> nb, iw -> he,
//   jw -> jv. Script-only and pseudo-language results are never answered.
// - Lone surrogates reach CLD2 as "?" (valid UTF-8), so they cannot fail it.
//
// Thread-safe: CLD2 keeps no state between calls.

#include "platform/text/LanguageRecognizer.hpp"

namespace veltrin::platform::text {

class Cld2LanguageRecognizer final : public LanguageRecognizer {
public:
    [[nodiscard]] QList<LanguageHypothesis> hypotheses(
        const QString& text, int maximum, const QStringList& constraints = {}) const override;
};

} // namespace veltrin::platform::text
