/*
 * Asks ICU for the display name of a language and capitalises the start of a text by a locale's
 * rules. Both functions parse their identifiers with localeOf(), but an unusable one leaves
 * languageName() without an answer, whereas upperCasedFirst() goes on with the root locale.
 */
#include "platform/text/LanguageNames.hpp"

#include "platform/text/IcuString.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <string>

namespace veltrin::platform::text {

namespace {

std::optional<icu::Locale> localeOf(const QString& identifier)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::Locale locale = icu::Locale::forLanguageTag(identifier.toStdString(), status);
    // An undetermined tag such as "und" parses without error but has an empty language, so it is
    // refused along with malformed ones.
    if (U_FAILURE(status) || locale.isBogus() || *locale.getLanguage() == '\0')
        return std::nullopt;
    return locale;
}

} // namespace

std::optional<QString> languageName(const QString& code, const QString& inLocale)
{
    const std::optional<icu::Locale> locale = localeOf(code);
    const std::optional<icu::Locale> in = localeOf(inLocale);
    if (!locale || !in)
        return std::nullopt;
    icu::UnicodeString name;
    // For "zh-Hant-TW" the name is asked of "zh_Hant"; the full locale would add the region to it.
    if (*locale->getScript() != '\0') {
        // The language and its script, without the region the code may also carry.
        icu::Locale withScript
            = icu::Locale::createFromName((std::string(locale->getLanguage()) + '_' + locale->getScript()).c_str());
        withScript.getDisplayName(*in, name);
    } else {
        locale->getDisplayLanguage(*in, name);
    }
    // Without data ICU answers the code itself.
    if (name.isEmpty() || name.caseCompare(icu::UnicodeString(locale->getLanguage()), U_FOLD_CASE_DEFAULT) == 0)
        return std::nullopt;
    return icu_string::toQString(name);
}

QString upperCasedFirst(const QString& text, const QString& locale)
{
    if (text.isEmpty() || !icu_string::fits(text))
        return text;
    const icu::UnicodeString whole = icu_string::alias(text);
    // One or two UTF-16 units, measured before upper-casing because the result may be longer: "ßa"
    // becomes "SSa", and the rest still starts at unit 1.
    const int32_t firstLength = U16_LENGTH(whole.char32At(0));
    icu::UnicodeString first(whole, 0, firstLength);
    first.toUpper(localeOf(locale).value_or(icu::Locale::getRoot()));
    return icu_string::toQString(first) + text.mid(firstLength);
}

} // namespace veltrin::platform::text
