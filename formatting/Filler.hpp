#pragma once
// Filler removal: hesitation sounds (um, uh, hmm, erm, ähm and the Cyrillic эм,
// хм, ммм) and cut-off word fragments ("th-") leave a recognised text, and the
// punctuation and capitals that they disturb are repaired ("Um, so we go" ->
// "So we go", "it, um." -> "it.").
//
// Contract
// - A pure function: no state, never fails, any thread.
// - A text without fillers comes back byte for byte (its spacing and line
//   breaks included); so does a text made only of fillers. Once a word is
//   dropped, the kept words are joined by single spaces.
// - Words are runs of characters that are not white space; a filler must be a
//   whole word once its surrounding punctuation is trimmed and it is
//   lower-cased. Interjections that carry meaning ("oh", "er", "mm", "ahem",
//   "uh-huh") stay.

#include <QString>

namespace veltrin::Filler {

[[nodiscard]] QString strip(const QString& text);

} // namespace veltrin::Filler
