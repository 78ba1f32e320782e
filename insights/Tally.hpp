#pragma once
// The lifetime totals of the user's dictation, over every take in the store:
// what the achievement rules are judged on. A plain value, any thread.

#include <QtGlobal>

namespace veltrin {

struct Tally {
    double seconds = 0; // total dictated seconds (negative or missing durations count as 0)
    qint64 words = 0; // total dictated words (negative or missing counts as 0)
    qint64 longestTake = 0; // the largest word count of a single take
    double silentSeconds = 0; // seconds of silent takes
    qint64 silentWords = 0; // words of silent takes
    qint64 silentTakes = 0; // number of silent takes
    qint64 apps = 0; // distinct applications dictated into, without the empty id and our own
    qint64 activeDays = 0; // local calendar days with at least one take
    qint64 longestRun = 0; // the longest run of consecutive active days
    double busiestDay = 0; // seconds dictated on the busiest local day
    qint64 languages = 0; // languages with at least ten takes and a twentieth of the takes that carry one

    bool operator==(const Tally&) const = default;
};

} // namespace veltrin
