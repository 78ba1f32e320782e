#pragma once
// Locale formats over ICU: dates by skeleton, grouped and compact numbers,
// and durations in words. `locale` is an ICU locale name ("en_US", "de");
// empty means the application's current locale (QLocale()). Pure, any thread.

#include <QDateTime>
#include <QString>

namespace veltrin::platform::text {

// The skeletons the views ask for: "EEEEMMMdy", "EEEMMMd", "MMMd", "yyMd".
// The date is shown in the local time zone.
[[nodiscard]] QString formatDate(const QDateTime& date, const QString& skeleton, const QString& locale = {});
// The locale's short time ("1:05 PM", "13:05").
[[nodiscard]] QString formatShortTime(const QDateTime& date, const QString& locale = {});
// The integer with the locale's grouping ("9,999").
[[nodiscard]] QString groupedNumber(qint64 value, const QString& locale = {});
// The locale's short compact notation with at most one fraction digit
// ("10K", "12.3K", "1.5M").
[[nodiscard]] QString compactNumber(qint64 value, const QString& locale = {});
// Hours and minutes in wide units, zero units hidden ("1 hour, 5 minutes",
// "2 hours", "12 minutes"); a zero duration reads as zero minutes.
[[nodiscard]] QString wideDuration(qint64 hours, qint64 minutes, const QString& locale = {});

} // namespace veltrin::platform::text
