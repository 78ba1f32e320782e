#pragma once
// The lifetime totals of the user's dictation that the achievement rules are
// judged on, over the whole store file (Dataset::lifetime; no window: every
// take counts). Plain value, any thread; read() is synchronous, blocking, and not
// bound to the statistics reader's worker: it opens a connection of its own
// on the calling thread.

#include <QString>

#include <stop_token>

namespace veltrin {

struct Tally {
    double seconds = 0; // negative or missing durations count as 0
    qint64 words = 0; // negative or missing counts as 0
    qint64 longestTake = 0; // the largest word count of one take
    double silentSeconds = 0;
    qint64 silentWords = 0;
    qint64 silentTakes = 0;
    qint64 apps = 0; // distinct applications, without the empty id and the program's own
    qint64 activeDays = 0; // local days with at least one take
    qint64 longestRun = 0; // the longest run of consecutive active days
    double busiestDay = 0; // seconds of the busiest local day
    qint64 languages = 0; // languages with at least 10 takes and a twentieth of all

    friend bool operator==(const Tally&, const Tally&) = default;

    // Takes whose mode equals `silent` count as silent; the program's own
    // application id is its bundle's identifier. Throws StoreError and
    // CancellationError.
    [[nodiscard]] static Tally read(const QString& file, const QString& silent, const std::stop_token& token);
};

} // namespace veltrin
