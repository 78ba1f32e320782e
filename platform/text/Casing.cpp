#include "platform/text/Casing.hpp"

#include "platform/text/IcuString.hpp"

#include <unicode/ustring.h>

#include <algorithm>

namespace veltrin::platform::text {
namespace {

// Full case mapping in the root locale ("": null would mean the process's).
template <auto Mapping> QString mapped(const QString& text)
{
    return icu_string::transformed(
        text, [](const UChar* source, int32_t length, UChar* target, int32_t capacity, UErrorCode* status) {
            return Mapping(target, capacity, source, length, "", status);
        });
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
    return isAscii(text) ? text.toLower() : mapped<u_strToLower>(text);
}

QString uppercased(const QString& text)
{
    return isAscii(text) ? text.toUpper() : mapped<u_strToUpper>(text);
}

} // namespace veltrin::platform::text
