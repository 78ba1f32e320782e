#pragma once
// The names of languages as ICU's locale data gives them: "English" for "en"
// in English, "Español" for "es" in Spanish, "中文" for "zh" in Chinese. A
// code that carries a script ("zh-Hant") is named with it. Any thread.

#include <QString>

#include <optional>

namespace veltrin::platform::text {

// The name of the language of `code` (a BCP 47 or ICU locale identifier) in
// the language of `inLocale`; none when ICU has no name for it.
[[nodiscard]] std::optional<QString> languageName(const QString& code, const QString& inLocale);
// `text` with its first character upper-cased by the rules of `locale`
// (a Turkish "i" becomes "İ"); the rest unchanged.
[[nodiscard]] QString upperCasedFirst(const QString& text, const QString& locale);

} // namespace veltrin::platform::text
