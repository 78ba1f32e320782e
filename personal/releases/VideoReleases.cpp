/*
 * Lists what lies in the personal video folder under the app's support directory, as full paths
 * sorted by name, and holds a fixed set of graph names.
 */
#include "personal/releases/VideoReleases.hpp"

#include "core/AppEnvironment.hpp"

#include <QDir>

namespace veltrin {

QString VideoReleases::folder()
{
    return AppEnvironment::supportDirectory() + QStringLiteral("/personal-video");
}

QStringList VideoReleases::releases()
{
    const QString root = folder();
    QStringList paths;
    const QStringList names
        = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // Of "a", "a.partial" and ".b" only "a" is returned, whether it is a file or a folder.
        if (!name.endsWith(QStringLiteral(".partial")) && !name.startsWith(QLatin1Char('.')))
            paths.append(root + QLatin1Char('/') + name);
    }
    return paths;
}

const QSet<QString>& VideoReleases::graphNames()
{
    // Built once, on the first call, so the returned reference outlives the call.
    static const QSet<QString> names { QStringLiteral("FastEncoder.mlmodelc") };
    return names;
}

} // namespace veltrin
