/*
 * Turns dates, numbers and durations into text by handing them to ICU with a locale resolved by
 * localeOf(). Dates go through DateFormats, which builds its ICU formatters lazily and keeps them,
 * all in the one time zone read by its constructor; the free date functions make such an object
 * for a single call. Numbers and durations build their formatter on each call. When ICU fails,
 * dates and durations come out empty, while numbers fall back to plain digits.
 */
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
#include <QHash>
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
    // Both sides count milliseconds from the same UTC epoch, so the time zone carried by the
    // QDateTime has no effect on the text; the formatter's zone decides.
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

struct DateFormats::Formatters {
    icu::Locale locale;
    std::unique_ptr<icu::TimeZone> zone;
    std::unique_ptr<icu::DateTimePatternGenerator> generator; // made with the first skeleton
    std::unique_ptr<icu::DateFormat> shortTime;
    QHash<QString, std::shared_ptr<icu::DateFormat>> bySkeleton; // none where ICU failed

    // A formatter of its own for each use, in the zone read when the object was made.
    [[nodiscard]] std::unique_ptr<icu::DateFormat> adopt(std::unique_ptr<icu::DateFormat> formatter) const
    {
        // setTimeZone() copies the zone, so the same one serves every formatter. A null formatter
        // passes through for format() to turn into an empty string.
        if (formatter)
            formatter->setTimeZone(*zone);
        return formatter;
    }
};

DateFormats::DateFormats(const QString& locale)
    : m_formatters(std::make_unique<Formatters>())
{
    m_formatters->locale = localeOf(locale);
    // ICU keeps the zone it first found; the process's may have changed since.
    m_formatters->zone.reset(icu::TimeZone::detectHostTimeZone());
}

// Defined here because unique_ptr needs the complete Formatters type to delete it, and the header
// only declares it.
DateFormats::~DateFormats() = default;

QString DateFormats::date(const QDateTime& date, const QString& skeleton) const
{
    Formatters& made = *m_formatters;
    const auto found = made.bySkeleton.constFind(skeleton);
    // A null entry counts as found: a skeleton that failed once gives empty text from then on,
    // without another attempt.
    if (found != made.bySkeleton.cend())
        return format(found->get(), date);
    std::shared_ptr<icu::DateFormat> formatter;
    UErrorCode status = U_ZERO_ERROR;
    if (!made.generator)
        made.generator.reset(icu::DateTimePatternGenerator::createInstance(made.locale, status));
    if (U_SUCCESS(status) && made.generator) {
        // The skeleton names only the fields; the pattern brings the locale's order and
        // punctuation. "MMMd" becomes "MMM d" in English and "d. MMM" in German. The alias borrows
        // the skeleton's buffer just for this call.
        const icu::UnicodeString pattern = made.generator->getBestPattern(icu_string::alias(skeleton), status);
        if (U_SUCCESS(status)) {
            auto simple = std::make_unique<icu::SimpleDateFormat>(pattern, made.locale, status);
            if (U_SUCCESS(status))
                formatter = made.adopt(std::move(simple));
        }
    } else {
        // Without a usable generator the next new skeleton tries to create one again. A failure in
        // getBestPattern() does not come here and keeps the generator.
        made.generator.reset();
    }
    made.bySkeleton.insert(skeleton, formatter);
    return format(formatter.get(), date);
}

QString DateFormats::shortTime(const QDateTime& date) const
{
    Formatters& made = *m_formatters;
    // Unlike date(), a failure is not remembered: the pointer stays null and the next call tries
    // again.
    if (!made.shortTime)
        made.shortTime = made.adopt(std::unique_ptr<icu::DateFormat>(
            icu::DateFormat::createTimeInstance(icu::DateFormat::kShort, made.locale)));
    return format(made.shortTime.get(), date);
}

QString formatDate(const QDateTime& date, const QString& skeleton, const QString& locale)
{
    return DateFormats(locale).date(date, skeleton);
}

QString formatShortTime(const QDateTime& date, const QString& locale)
{
    return DateFormats(locale).shortTime(date);
}

QString groupedNumber(qint64 value, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // Automatic grouping follows the locale's minimum too: Spanish leaves 1234 ungrouped but
    // writes 12345 as "12.345".
    const auto formatted = icu::number::NumberFormatter::withLocale(localeOf(locale))
                               .grouping(UNUM_GROUPING_AUTO)
                               .formatInt(value, status);
    const icu::UnicodeString out = formatted.toString(status);
    // ICU calls do nothing once the status holds a failure, so this one check covers both
    // formatting and conversion.
    return U_SUCCESS(status) ? icu_string::toQString(out) : QString::number(value);
}

QString compactNumber(qint64 value, const QString& locale)
{
    UErrorCode status = U_ZERO_ERROR;
    // In English 12345 is scaled to 12.345 and cut to "12.3K", and 10000 gives "10K" because the
    // precision is a maximum, not a fixed digit count. ICU rounds half to even by default, so 1250
    // gives "1.2K".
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
    // Each Measure takes ownership of the unit created for it. Units are not carried over: 0 hours
    // and 90 minutes reads as 90 minutes.
    if (hours != 0)
        measures.emplace_back(
            icu::Formattable(static_cast<int64_t>(hours)), icu::MeasureUnit::createHour(status), status);
    // The second condition keeps the list from being empty: 0 and 0 gives one measure of zero
    // minutes, while 2 and 0 gives hours alone.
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
