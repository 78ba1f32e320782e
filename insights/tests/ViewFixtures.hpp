#pragma once
// Statistics made in memory for the view tests: a fixed "now", days added
// by hand, and a full year of dictation over eight applications drawn from a
// fixed seed; plus an icon store that knows no application.

#include "insights/AppIcons.hpp"
#include "insights/Statistics.hpp"
#include "tests/support/FakeDesktopEntries.hpp"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace veltrin::testing {

// Noon of 2025-01-08, a Wednesday, in the process's zone.
inline QDateTime noon(const QDate& day = QDate(2025, 1, 8))
{
    return QDateTime(day, QTime(12, 0));
}

inline Usage seconds(double value, qint64 takes = 1, qint64 words = 0)
{
    return { value, words, takes, 0, 0 };
}

// A year of dictation ending at `now`: most days have takes in a few of
// eight applications, some days none, the rest of the month is blank.
inline Statistics fullYear(const QDateTime& now = noon(QDate(2025, 6, 18)))
{
    static const QStringList apps { QStringLiteral("org.gnome.TextEditor"), QStringLiteral("firefox"),
        QStringLiteral("thunderbird"), QStringLiteral("org.gnome.Terminal"), QStringLiteral("slack"),
        QStringLiteral("libreoffice-writer"), QStringLiteral("code"), QStringLiteral("org.gnome.Nautilus") };
    Statistics statistics(now);
    quint32 state = 12345;
    const auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    };
    for (QDate day = statistics.start; day <= statistics.today; day = day.addDays(1)) {
        if (next() % 5 == 0)
            continue;
        const int count = int(next() % 4) + 1;
        for (int i = 0; i < count; ++i) {
            const QString& app = apps[qsizetype(next() % (i == 0 ? 3 : 8))];
            const double time = double(next() % 900) + 5;
            const bool silent = next() % 4 == 0;
            statistics.add(day, app,
                { time, qint64(time * 2.2), 1 + qint64(next() % 3), silent ? time : 0, silent ? qint64(time) : 0 });
        }
    }
    statistics.streak = 9;
    return statistics;
}

// An icon store over no installed application: names are the ids.
class EmptyIcons {
public:
    EmptyIcons()
        : icons(entries, folder.path())
    {
    }
    QTemporaryDir folder;
    FakeDesktopEntries entries;
    AppIcons icons;
};

} // namespace veltrin::testing
