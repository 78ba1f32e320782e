#include "platform/system/LaterRemoval.hpp"

#include "platform/core/Log.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/FileSystem.hpp"

#include <QUuid>

#include <cerrno>

namespace veltrin::platform {

namespace {

const Log& log()
{
    static const Log log(QStringLiteral("files"));
    return log;
}

// Removes the item at `path`, and when it is a folder everything in it,
// depth first. A link (to a folder too) is no folder to the seam's listing
// and goes itself.
void removeTree(FileSystem& files, const QString& path)
{
    QList<FileSystem::Entry> entries;
    try {
        entries = files.entries(path);
    } catch (const FileError& error) {
        if (error.error() != ENOTDIR)
            throw;
        files.removeFile(path);
        return;
    }
    for (const FileSystem::Entry& entry : std::as_const(entries)) {
        const QString item = path + u'/' + entry.name;
        if (entry.kind == FileSystem::Entry::Kind::folder)
            removeTree(files, item);
        else
            files.removeFile(item);
    }
    files.removeFolder(path);
}

} // namespace

LaterRemoval::LaterRemoval(QString holding)
    : m_holding(std::move(holding))
    , m_run(QUuid::createUuid().toString(QUuid::Id128))
    , m_removing(QStringLiteral("files.removal"))
{
    QList<FileSystem::Entry> left;
    try {
        left = FileSystem::shared().entries(m_holding);
    } catch (const FileError& error) {
        if (error.error() != ENOENT)
            log().error(
                QStringLiteral("The folders set aside for removal cannot be read: %1").arg(error.description()));
        return;
    }
    for (const FileSystem::Entry& entry : std::as_const(left))
        removeHeld(m_holding + u'/' + entry.name);
}

LaterRemoval::~LaterRemoval() = default;

void LaterRemoval::remove(const QString& path)
{
    FileSystem& files = FileSystem::shared();
    try {
        // Made only for this user; already there after the first move.
        files.createFolder(m_holding);
    } catch (const FileError&) {
        // Already there; else the move fails next and says why.
    }
    const QString held = m_holding + u'/' + m_run + u'-' + QString::number(m_moved.fetch_add(1));
    files.rename(path, held);
    removeHeld(held);
}

void LaterRemoval::removeHeld(const QString& path)
{
    m_removing.async([path] {
        try {
            removeTree(FileSystem::shared(), path);
        } catch (const FileError& error) {
            log().error(QStringLiteral("A folder set aside for removal stays: %1").arg(error.description()));
        }
    });
}

} // namespace veltrin::platform
