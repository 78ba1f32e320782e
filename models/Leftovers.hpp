#pragma once
// Sweeping the earlier releases of a versioned family of folders: every entry
// of a folder whose lower-cased name begins with the family's prefix goes,
// except the release being kept and its unfinished download ("….partial").
//
// Links are removed as links, never followed, and the folder itself is never
// removed. Blocking; any thread.

#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"

#include <QDir>
#include <QString>

namespace veltrin {

struct Leftovers {
    // `family` is lower case. An unreadable or missing folder counts as
    // empty; an entry that cannot be removed is left.
    static void dropEarlierReleases(const QString& family, const QString& keeping, const QString& folder)
    {
        const QStringList names
            = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& name : names) {
            if (!name.toLower().startsWith(family) || name == keeping || name == keeping + QStringLiteral(".partial"))
                continue;
            try {
                platform::Files::removeTree(folder + QLatin1Char('/') + name);
            } catch (const platform::FileError&) {
                // Swept again at the next start.
            }
        }
    }
};

} // namespace veltrin
