#pragma once
// What the insights' statistics are made of, read in one snapshot of the
// store file by Dataset::activity: the sums of the takes per application
// before a window, per local day and application inside it, and the current
// streak of days with takes. Plain values, any thread.

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace veltrin {

struct TakeSums {
    double seconds = 0; // negative or missing durations count as 0
    qint64 words = 0; // negative or missing counts as 0
    qint64 takes = 0;
    double silentSeconds = 0;
    qint64 silentWords = 0;

    friend bool operator==(const TakeSums&, const TakeSums&) = default;
};

struct AppSums {
    std::optional<QDate> day; // the local day inside the window; absent before it
    QString appId; // empty for takes without one
    TakeSums sums;

    friend bool operator==(const AppSums&, const AppSums&) = default;
};

struct Activity {
    QList<AppSums> apps; // those before the window first
    qint64 streak = 0; // consecutive days with takes ending today, or yesterday when today has none
};

} // namespace veltrin
