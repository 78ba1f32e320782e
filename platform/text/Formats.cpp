#include "platform/text/Formats.hpp"

#include "platform/text/IcuString.hpp"

#include <unicode/datefmt.h>
#include <unicode/dtptngen.h>
#include <unicode/measfmt.h>
#include <unicode/measunit.h>
#include <unicode/measure.h>
#include <unicode/numberformatter.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <QByteArray>
#include <QLocale>

#include <memory>
#include <vector>

namespace veltrin::platform::text {
namespace {

icu::Locale localeOf(const QString& name)
{
    // The application's locale as Qt holds it (the desktop's, unless set).
    const QByteArray bytes = (name.isEmpty() ? QLocale().name() : name).toUtf8();
    return icu::Locale(bytes.constData());
}

UDate udate(const QDateTime& date)
{
    return static_cast<UDate>(date.toMSecsSinceEpoch());
}

QString format(const icu::DateFormat* formatter, const QDateTime& date)
{
    if (!formatter)
        return {};
    icu::UnicodeString out;
    formatter->format(udate(date), out);
    return icu_string::toQString(out);
}

} // namespace

QString formatDate(const QDateTime& date, const QString& skeleton, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale where = localeOf(locale);
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(where, status));
    if (U_FAILURE(status))
        return {};
    const icu::UnicodeString pattern = generator->getBestPattern(icu_string::alias(skeleton), status);
    if (U_FAILURE(status))
        return {};
    icu::SimpleDateFormat formatter(pattern, where, status);
    if (U_FAILURE(status))
        return {};
    // ICU keeps the zone it first found; the process's may have changed since.
    formatter.adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    return format(&formatter, date);
}

QString formatShortTime(const QDateTime& date, const QString& locale)
{
    const std::unique_ptr<icu::DateFormat> formatter(
        icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, localeOf(locale)));
    if (formatter)
        formatter->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    return format(formatter.get(), date);
}

QString groupedNumber(qint64 value, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(localeOf(locale))
                               .grouping(UNUM_GROUPING_AUTO)
                               .formatInt(value, status);
    const icu::UnicodeString out = formatted.toString(status);
    return U_SUCCESS(status) ? icu_string::toQString(out) : QString::number(value);
}

QString compactNumber(qint64 value, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    const auto formatted = icu::number::NumberFormatter::withLocale(localeOf(locale))
                               .notation(icu::number::Notation::compactShort())
                               .precision(icu::number::Precision::maxFraction(1))
                               .formatInt(value, status);
    const icu::UnicodeString out = formatted.toString(status);
    return U_SUCCESS(status) ? icu_string::toQString(out) : QString::number(value);
}

QString wideDuration(qint64 hours, qint64 minutes, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::MeasureFormat formatter(localeOf(locale), UMEASFMT_WIDTH_WIDE, status);
    if (U_FAILURE(status))
        return {};
    std::vector<icu::Measure> measures;
    if (hours != 0)
        measures.emplace_back(
            icu::Formattable(static_cast<int64_t>(hours)), icu::MeasureUnit::createHour(status), status);
    if (minutes != 0 || hours == 0)
        measures.emplace_back(
            icu::Formattable(static_cast<int64_t>(minutes)), icu::MeasureUnit::createMinute(status), status);
    if (U_FAILURE(status))
        return {};
    icu::UnicodeString out;
    icu::FieldPosition position;
    formatter.formatMeasures(measures.data(), static_cast<int32_t>(measures.size()), out, position, status);
    return U_SUCCESS(status) ? icu_string::toQString(out) : QString();
}

} // namespace veltrin::platform::text
