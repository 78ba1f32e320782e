#pragma once
// Dictation statistics at one moment: lifetime usage per application, usage
// per local day and application over a window of twelve months that begins
// on a Monday, and the current streak of days with dictation.
//
// - Days are local calendar days (QDate in the process's time zone, the zone
//   SQLite's 'localtime' reads). `today`, `start` and `grid` are frozen at
//   `now`.
// - read() fills a value from the store file (Dataset::activity); afterwards
//   it is only read. Every derived member recomputes from the maps on each access.
// - Plain value, any thread; read() is synchronous and blocking (the
//   statistics reader runs it on its own worker).

#include "insights/Usage.hpp"

#include <QDateTime>
#include <QMap>
#include <QSet>

#include <stop_token>
#include <utility>

namespace veltrin {

struct Statistics {
    static constexpr int monthCount = 12; // the current month and the 11 before it
    static constexpr double insightsUnlock = 600.0; // lifetime seconds that unlock the Insights page
    static constexpr int ribboned = 4; // applications named before the rest are grouped

    QDateTime now;
    QDate today;
    QDate start; // a Monday
    AppUsages apps; // lifetime, takes before `start` included
    QMap<QDate, ActivityDay> days; // days of the window with at least one take
    qint64 streak = 0;

    // An empty value for `now`: `start` is the Monday on or before the first
    // day of the month eleven months before the month of `now`.
    explicit Statistics(const QDateTime& now);

    // Adds `usage` to the application's lifetime total and, with a day, to
    // that day's entry.
    void add(const std::optional<QDate>& day, const QString& appId, const Usage& usage);

    [[nodiscard]] Usage total() const;
    // Minutes still to dictate before the Insights page unlocks, at least 1.
    [[nodiscard]] int minutesToInsights() const;
    [[nodiscard]] QList<AppUsage> rankedApps() const;
    // Up to four named applications with dictation, then the other-apps
    // entry when the rest has any seconds.
    [[nodiscard]] QList<AppUsage> ribbonApps() const;
    [[nodiscard]] QList<AppUsage> topApps() const;
    [[nodiscard]] static Usage usage(const QString& id, const AppUsages& apps, const QSet<QString>& top);
    // First and last day of the current streak, both included.
    [[nodiscard]] std::optional<std::pair<QDate, QDate>> streakDays() const;
    // The last `count` (not negative) days ending today, oldest first.
    [[nodiscard]] QList<ActivityDay> recent(int count) const;
    // For each day, the lifetime words said by its end.
    [[nodiscard]] QList<qint64> wordsSaid(const QList<ActivityDay>& by) const;
    // The window in whole weeks from `start`; the days after today are absent.
    [[nodiscard]] QList<std::optional<ActivityDay>> grid() const;
    // The applications of one day, or of the whole window without a day.
    [[nodiscard]] AppBreakdown breakdown(const std::optional<QDate>& on) const;

    // Reads the statistics of the store file at `file` for the moment `now`;
    // takes whose mode equals `silent` count as silent. Throws StoreError,
    // CorruptFileError (a day that reads as no date) and CancellationError.
    [[nodiscard]] static Statistics read(
        const QString& file, const QDateTime& now, const QString& silent, const std::stop_token& token);
};

// Seconds since 2001-01-01 00:00:00 UTC, the store file's unit of time.
[[nodiscard]] double secondsSince2001(const QDateTime& date);

} // namespace veltrin
