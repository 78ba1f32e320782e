#pragma once
// The lifetime totals of every kept take in the store file, read in one
// snapshot by Dataset::lifetime (no window: every take counts). Plain value,
// any thread.

#include <QtGlobal>

namespace veltrin {

struct Lifetime {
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

    friend bool operator==(const Lifetime&, const Lifetime&) = default;
};

} // namespace veltrin
