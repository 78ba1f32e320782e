#pragma once
// Words and graphemes: the boundaries of ICU's break rules (Unicode text
// segmentation), with ICU's dictionaries for scripts written without spaces
// (Chinese, Japanese, Thai, ...).
//
// Contract
// - Ranges are in UTF-16 code units, in text order, never overlapping.
// - Safe to call from any thread at once (each thread keeps its own ICU
//   iterators, made on its first call).
// - Lone surrogates are segments of their own; they never stop the walk.
// - Empty text, or text beyond ICU's string limit (2^31 - 1 code units), has
//   no ranges.

#include "platform/text/TextRange.hpp"

#include <QList>
#include <QString>

namespace veltrin::platform::text {

// The word tokens of `text`: runs of letters, numbers, ideographs or kana
// ("don't", "3.5", "公园", "カタカナ"). Spaces, punctuation, symbols and emoji
// are not words.
[[nodiscard]] QList<TextRange> words(const QString& text);

// The user-perceived characters of `text`, covering all of it: a base with its
// marks, a flag, a family emoji or a CR LF pair is one grapheme.
[[nodiscard]] QList<TextRange> graphemes(const QString& text);

// The first `count` user-perceived characters of `text` (all of it when it
// has no more); a grapheme is never cut. Reads no further than it keeps.
[[nodiscard]] QString firstGraphemes(const QString& text, qsizetype count);

// Whether `grapheme`, one user-perceived character, is a letter: its first
// scalar is of a letter category (L*), whatever marks follow ("é" written as
// e and a combining accent). Digits, punctuation, symbols and emoji are not.
[[nodiscard]] bool isLetter(const QString& grapheme);

} // namespace veltrin::platform::text
