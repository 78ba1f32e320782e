#pragma once
// Locale formats over ICU: dates by skeleton, grouped and compact numbers,
// and durations in words. `locale` is an ICU locale name ("en_US", "de");
// empty means the application's current locale (QLocale()). Pure, any thread.

#include <QDateTime>
#include <QString>

#include <memory>

namespace veltrin::platform::text {

// The date formats of one locale in the process's time zone as it is when
// the object is made. Making an ICU formatter costs about a millisecond, so a
// pass over many dates (a list of rows) makes one of these and asks it for
// each date; each formatter is made at its first use and kept. One thread at
// a time: ICU's formatters change their calendar while they format.
class DateFormats {
public:
    explicit DateFormats(const QString& locale = {});
    ~DateFormats();
    DateFormats(const DateFormats&) = delete;
    DateFormats& operator=(const DateFormats&) = delete;

    // As formatDate and formatShortTime below.
    [[nodiscard]] QString date(const QDateTime& date, const QString& skeleton) const;
    [[nodiscard]] QString shortTime(const QDateTime& date) const;

private:
    struct Formatters;
    std::unique_ptr<Formatters> m_formatters;
};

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
