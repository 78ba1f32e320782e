#pragma once
// The separator a take needs in front of it, from the text just before the
// caret: nothing after a space or an opening bracket or quotation mark, a full
// stop and a space after a letter or a number ("。" after Chinese or Japanese
// script), a single space after other punctuation (nothing after CJK
// punctuation). A pure function.

#include <QString>

namespace veltrin {

namespace Joining {

// `text` with the separator it needs after `before`; unchanged when either is
// empty or `text` starts with white space.
[[nodiscard]] QString joined(const QString& text, const QString& before);

} // namespace Joining

} // namespace veltrin
