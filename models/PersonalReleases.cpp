/*
 * Finds the user's own releases on disk and describes the chosen one as a catalogue entry. entry()
 * reads the stored id, checks that its folder exists and leaves the description to release(),
 * which does not look at the disk itself.
 */
#include "models/PersonalReleases.hpp"

#include "catalog/Catalog.hpp"
#include "core/AppEnvironment.hpp"
#include "models/VideoReleases.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Paths.hpp"

#include <QDir>
#include <QFileInfo>

namespace veltrin {

QString PersonalReleases::folder()
{
    return AppEnvironment::supportDirectory() + QStringLiteral("/personal-audio");
}

QStringList PersonalReleases::releases()
{
    return releasesIn(folder());
}

QStringList PersonalReleases::releasesIn(const QString& root)
{
    QStringList paths;
    // A missing root lists as empty, so the result is then an empty list.
    const QStringList names
        = QDir(root).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        // Of "a", "b.partial" and ".c" only "a" is kept.
        if (!name.endsWith(QStringLiteral(".partial")) && !name.startsWith(QLatin1Char('.')))
            paths.append(root + QLatin1Char('/') + name);
    }
    return paths;
}

QString PersonalReleases::key(ModelKind kind)
{
    return kind == ModelKind::speech ? QStringLiteral("audioModel") : QStringLiteral("videoModel");
}

std::optional<CatalogModel> PersonalReleases::entry(
    const Catalog& catalog, const platform::Defaults& defaults, ModelKind kind)
{
    const std::optional<QString> id = defaults.string(key(kind));
    if (!id)
        return std::nullopt;
    const QString releases = kind == ModelKind::speech ? folder() : VideoReleases::folder();
    // The stored id must pass as a single child name before it is used as a path, so it cannot
    // lead outside the releases folder.
    const std::optional<QString> path = platform::Paths::child(releases, *id);
    if (!path || !QFileInfo(*path).exists())
        return std::nullopt;

    return release(catalog, kind, *id);
}

CatalogModel PersonalReleases::release(const Catalog& catalog, ModelKind kind, const QString& id)
{
    CatalogModel model { id, std::nullopt, std::nullopt, {}, true };
    if (kind == ModelKind::speech)
        model.engine = Engine::parakeet;
    for (const CatalogModel& listed : catalog.list(kind)) {
        // For video both engines can be none, and two empty optionals compare equal, so the first
        // video entry without an engine lends its languages. Without a match the languages stay
        // empty.
        if (listed.engine == model.engine) {
            model.languages = listed.languages;
            break;
        }
    }
    return model;
}

} // namespace veltrin
