#include "platform/text/Casing.hpp"

#include "platform/text/IcuString.hpp"

#include <unicode/ustring.h>

#include <algorithm>

namespace veltrin::platform::text {
namespace {

using Mapping = int32_t (*)(UChar*, int32_t, const UChar*, int32_t, const char*, UErrorCode*);

QString mapped(const QString& text, Mapping mapping)
{
    if (text.isEmpty() || !icu_string::fits(text))
        return text;
    const auto length = static_cast<int32_t>(text.size());
    const char* root = ""; // the root locale; null would mean the process's locale
    QString result(text.size(), Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t needed = mapping(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()),
        icu_string::utf16(text), length, root, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(needed);
        status = U_ZERO_ERROR;
        needed = mapping(reinterpret_cast<UChar*>(result.data()), static_cast<int32_t>(result.size()),
            icu_string::utf16(text), length, root, &status);
    }
    if (U_FAILURE(status))
        return text;
    result.resize(needed);
    return result;
}

bool isAscii(const QString& text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

} // namespace

// ASCII maps within ASCII, one letter to one, in every locale's full mapping:
// the common case needs no trip through ICU.
QString lowercased(const QString& text)
{
    return isAscii(text) ? text.toLower() : mapped(text, u_strToLower);
}

QString uppercased(const QString& text)
{
    return isAscii(text) ? text.toUpper() : mapped(text, u_strToUpper);
}

} // namespace veltrin::platform::text
