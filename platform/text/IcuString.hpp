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

// Runs an ICU transform of the preflighting kind (it reports the length it
// needs when the destination is too small) straight into a QString. Returns
// `text` unchanged when ICU fails.
template <typename Transform> [[nodiscard]] QString transformed(const QString& text, Transform transform)
{
    if (text.isEmpty() || !fits(text))
        return text;
    const auto length = static_cast<int32_t>(text.size());
    QString result(text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = transform(
        utf16(text), length, reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(needed);
        status = U_ZERO_ERROR;
        needed = transform(
            utf16(text), length, reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()), &status);
    }
    if (U_FAILURE(status))
        return text;
    result.resize(needed);
    return result;
}

} // namespace veltrin::platform::text::icu_string
