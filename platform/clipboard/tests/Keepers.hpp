#pragma once
// The clipboard keepers (veltrin-keeper) running for one display, found by
// their argument lists in /proc: the tests wait for them to end.

#include <QByteArray>
#include <QDir>
#include <QFile>

namespace veltrin::testing {

inline int keepersOf(const QByteArray& display)
{
    int count = 0;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = cmdline.readAll().split('\0');
        count += words.size() >= 3 && words[0] == VELTRIN_KEEPER && words[2] == display;
    }
    return count;
}

} // namespace veltrin::testing
