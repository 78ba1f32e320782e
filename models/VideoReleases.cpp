/*
 * Places the personal lip-reading releases under the support directory, and leaves the filtering
 * and sorting of that folder's entries to PersonalReleases::releasesIn.
 */
#include "models/VideoReleases.hpp"

#include "core/AppEnvironment.hpp"
#include "models/PersonalReleases.hpp"

namespace veltrin {

QString VideoReleases::folder()
{
    return AppEnvironment::supportDirectory() + QStringLiteral("/personal-video");
}

QStringList VideoReleases::releases()
{
    return PersonalReleases::releasesIn(folder());
}

const QSet<QString>& VideoReleases::graphNames()
{
    static const QSet<QString> names { QStringLiteral("FastEncoder.mlmodelc") };
    return names;
}

} // namespace veltrin
