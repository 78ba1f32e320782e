#pragma once
// Buckets of dictation usage: one application, one day, a group or a total.
// `Usage` adds field by field; `AppUsage` is one application's usage (or the
// other applications' sum), `ActivityDay` one local calendar day, and
// `AppBreakdown` the applications of a period ready for a list. Plain values,
// any thread.

#include <QDate>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace veltrin {

struct Usage {
    double seconds = 0; // summed durations of the takes
    qint64 words = 0;
    qint64 takes = 0;
    double silentSeconds = 0; // the part of `seconds` from silent takes
    qint64 silentWords = 0; // the part of `words` from silent takes

    friend bool operator==(const Usage&, const Usage&) = default;
    friend Usage operator+(const Usage& left, const Usage& right)
    {
        return { left.seconds + right.seconds, left.words + right.words, left.takes + right.takes,
            left.silentSeconds + right.silentSeconds, left.silentWords + right.silentWords };
    }
    Usage& operator+=(const Usage& other) { return *this = *this + other; }

    // time(seconds) of this usage.
    [[nodiscard]] QString time() const { return time(seconds); }
    // The short text of a duration: "0 min", "<1 min", "12 min", "2h", "1h 5m".
    [[nodiscard]] static QString time(double seconds);
    // A word count: grouped up to 9999 ("9,999"), compact from 10000 on
    // ("10K", "12.3K"), in the current locale.
    [[nodiscard]] static QString wordsText(qint64 count);
    // Words per minute of aloud dictation; none under five aloud minutes.
    [[nodiscard]] std::optional<double> pace() const;
};

using AppUsages = QHash<QString, Usage>; // application id -> usage

struct AppUsage {
    // The id under which every application not listed by itself is summed.
    static inline const QString otherID = QStringLiteral("veltrin:other-apps");

    QString id;
    Usage usage;

    friend bool operator==(const AppUsage&, const AppUsage&) = default;

    // The entries with a non-empty id, most seconds first, ties by id.
    [[nodiscard]] static QList<AppUsage> ranked(const AppUsages& apps);
    // At most `top` (not negative) ranked entries with seconds above 0, then
    // always one otherID entry summing every entry not listed.
    [[nodiscard]] static QList<AppUsage> grouped(const AppUsages& apps, int top);
};

struct ActivityDay {
    QDate id; // the local calendar day
    AppUsages apps;

    friend bool operator==(const ActivityDay&, const ActivityDay&) = default;
    [[nodiscard]] Usage total() const;
};

struct AppBreakdown {
    static constexpr int listed = 4;

    Usage total;
    QList<AppUsage> apps; // the listed applications, then the other-apps entry

    friend bool operator==(const AppBreakdown&, const AppBreakdown&) = default;
};

} // namespace veltrin
