#include "platform/system/ReplacementFolder.hpp"

#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>

namespace veltrin::platform {

ReplacementFolder::ReplacementFolder(const QString& destinationFolder)
{
    QByteArray pattern = QFile::encodeName(QDir::cleanPath(destinationFolder) + QStringLiteral("/.replacing-XXXXXX"));
    if (::mkdtemp(pattern.data()) == nullptr)
        throw FileError(QStringLiteral("create a temporary folder in"), destinationFolder, errno);
    m_path = QFile::decodeName(pattern);
}

ReplacementFolder::~ReplacementFolder()
{
    try {
        Files::removeTree(m_path);
    } catch (const FileError&) {
        // Nothing to do about it here; the item it held is already in place or abandoned.
    }
}

} // namespace veltrin::platform
