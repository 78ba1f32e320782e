#pragma once
// The separator a take needs in front of it, from the text just before the
// caret: nothing after a space or an opening bracket or quotation mark, a full
// stop and a space after a letter or a number ("。" after Chinese or Japanese
// script), a single space after other punctuation (nothing after CJK
// punctuation). Into a terminal the take is a piece of a command line: it
// gains a space where none is before it and nothing else, also when the text
// before the cursor cannot be read (a shell ignores a doubled space). Into an
// application nobody names, which may be a terminal, it gains a space where
// the text before cannot be read, and joins as into a field otherwise. A
// pure function.

#include <QString>

#include <optional>

namespace veltrin {

namespace Joining {

// Where the take goes: `unknown` is an application nobody names.
enum class Target { field, terminal, unknown };

// `text` with the separator it needs after `before` (none: it could not be
// read); unchanged when `text` is empty or starts with white space, or when
// `before` is empty or, in a field, unknown.
[[nodiscard]] QString joined(const QString& text, const std::optional<QString>& before, Target target = Target::field);

} // namespace Joining

} // namespace veltrin
