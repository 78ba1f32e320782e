#pragma once
// Unicode case mapping of whole texts: the full mappings of ICU's root locale
// (no language's special rules), so one character may become several
// ("ß" -> "SS", "İ" -> "i̇").
//
// Contract
// - Pure functions, safe to call from any thread at once.
// - Lone surrogates pass through unchanged.
// - Text beyond ICU's string limit (2^31 - 1 code units) is returned unchanged.

#include <QString>

namespace veltrin::platform::text {

[[nodiscard]] QString lowercased(const QString& text);
[[nodiscard]] QString uppercased(const QString& text);

} // namespace veltrin::platform::text
