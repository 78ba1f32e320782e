/*
 * Tells a system install by a regular file in the bundle's resources folder.
 */
#include "platform/desktop/SystemInstall.hpp"

#include <QFileInfo>

namespace veltrin::platform {

bool isSystemInstall(const Bundle& bundle)
{
    const QString resources = bundle.resources();
    // With an empty path this would look in the root folder.
    return !resources.isEmpty() && QFileInfo(resources + u'/' + systemInstallMarker).isFile();
}

} // namespace veltrin::platform
