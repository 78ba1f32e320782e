#pragma once
// The clipboard keepers (veltrin-keeper) running for one display, found by
// their argument lists in /proc: the tests wait for them to end.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

namespace veltrin::testing {

// Their process ids.
inline QStringList keeperProcessesOf(const QByteArray& display)
{
    QStringList keepers;
    for (const QString& pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile cmdline(QStringLiteral("/proc/") + pid + QStringLiteral("/cmdline"));
        if (!cmdline.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> words = cmdline.readAll().split('\0');
        if (words.size() >= 3 && words[0] == VELTRIN_KEEPER && words[2] == display)
            keepers.append(pid);
    }
    return keepers;
}

inline int keepersOf(const QByteArray& display)
{
    return int(keeperProcessesOf(display).size());
}

} // namespace veltrin::testing
