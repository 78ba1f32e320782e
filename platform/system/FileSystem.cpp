#include "platform/system/FileSystem.hpp"

#include "platform/system/FileError.hpp"
#include "platform/system/PosixFileSystem.hpp"

#include <QMutex>
#include <QMutexLocker>

#include <cerrno>

namespace veltrin::platform {
namespace {
QMutex sharedMutex;
std::shared_ptr<FileSystem> replacement; // guarded by sharedMutex
} // namespace

FileSystem::OpenFile::~OpenFile() = default;

void FileSystem::OpenFile::startWriting()
{
}

FileSystem::~FileSystem() = default;

void FileSystem::OpenFile::writeAll(QByteArrayView bytes)
{
    for (qsizetype done = 0; done < bytes.size();)
        done += write(bytes.sliced(done));
}

void FileSystem::append(const QString& path, QByteArrayView bytes)
{
    std::unique_ptr<OpenFile> file;
    try {
        file = openForAppending(path);
    } catch (const FileError& error) {
        if (error.error() != ENOENT)
            throw;
        file = createFile(path);
    }
    const qint64 before = file->size();
    try {
        file->writeAll(bytes);
    } catch (const FileError&) {
        // Bytes cut short would run into the next append and spoil it too:
        // take them back, so only these are lost. Failing that as well,
        // nothing more can be done; the write's error is the one to report.
        try {
            file->truncate(before);
        } catch (const FileError&) {
        }
        throw;
    }
}

FileSystem& FileSystem::shared()
{
    QMutexLocker lock(&sharedMutex);
    if (replacement)
        return *replacement;
    static PosixFileSystem system;
    return system;
}

void FileSystem::setShared(std::shared_ptr<FileSystem> files)
{
    QMutexLocker lock(&sharedMutex);
    replacement = std::move(files);
}

} // namespace veltrin::platform
