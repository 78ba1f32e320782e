#pragma once
// Internal to the text layer: how its .cpp files hand QString to ICU and back.
// Never include this from a public header (it pulls in ICU).
//
// QString and ICU share UTF-16, so ICU reads a QString's buffer in place; ICU
// measures strings in int32_t, hence the length limit.

#include <QString>

#include <unicode/unistr.h>

#include <cstdint>
#include <limits>

namespace veltrin::platform::text::icu_string {

inline constexpr qsizetype maximumLength = std::numeric_limits<int32_t>::max();

[[nodiscard]] inline bool fits(const QString& text)
{
    return text.size() <= maximumLength;
}

[[nodiscard]] inline const UChar* utf16(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.constData());
}

// A read-only ICU view of `text`'s buffer; `text` must fit and outlive it.
[[nodiscard]] inline icu::UnicodeString alias(const QString& text)
{
    return icu::UnicodeString(false, utf16(text), static_cast<int32_t>(text.size()));
}

[[nodiscard]] inline QString toQString(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace veltrin::platform::text::icu_string
