#pragma once
// The lifetime sums of every kept take, read in one snapshot of the store
// file by Dataset::lifetime. Plain value, any thread.

#include <QList>

#include <utility>

namespace veltrin {

struct Lifetime {
    double seconds = 0; // negative or missing durations count as 0
    qint64 words = 0; // negative or missing counts as 0
    qint64 longestTake = 0; // the largest word count of one take
    qint64 silentTakes = 0;
    double silentSeconds = 0;
    qint64 silentWords = 0;
    qint64 apps = 0; // distinct applications, without the empty id and the program's own
    QList<std::pair<qint64, double>> days; // (Julian day number, seconds) of each local day with takes, in order
    QList<qint64> languages; // the takes of each language, the empty one left out
};

} // namespace veltrin
