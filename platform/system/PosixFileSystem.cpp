/*
 * Carries out file operations through Linux system calls and turns failures into a FileError with
 * the operation, the path and the errno value. Paths are encoded by native() on the way in, and
 * folder items decoded on the way out. The two open functions return a DescriptorFile, which keeps
 * the descriptor for writing, truncating and syncing, while syncFile() and syncFolder() open one
 * of their own just for the call.
 */
#include "platform/system/PosixFileSystem.hpp"

#include "platform/system/Descriptor.hpp"

#include "platform/system/FileError.hpp"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// The default argument reads errno at the moment of the call, before building the exception can
// change it. Code that makes another system call first saves errno and passes it in.
[[noreturn]] void fail(const char* operation, const QString& path, int error = errno)
{
    throw FileError(QString::fromLatin1(operation), path, error);
}

void syncDescriptor(int fd, const QString& path)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            fail("sync", path);
    }
}

// Opens `path` read-only with `flags`, syncs it and closes it again.
void syncPath(const QString& path, int flags)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0)
        fail("sync", path);
    // syncDescriptor() reports by throwing, and nothing owns this bare descriptor, so it is closed
    // before the error travels on.
    try {
        syncDescriptor(fd, path);
    } catch (const FileError&) {
        ::close(fd);
        throw;
    }
    ::close(fd);
}

struct stat statusOf(const QString& path)
{
    struct stat info { };
    // Describes a symbolic link itself, not what it points to.
    if (::lstat(native(path).constData(), &info) != 0)
        fail("read", path);
    return info;
}

FileSystem::Entry::Kind kindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return FileSystem::Entry::Kind::folder;
    if (S_ISREG(mode))
        return FileSystem::Entry::Kind::file;
    return FileSystem::Entry::Kind::other;
}

class DescriptorFile final : public FileSystem::OpenFile {
public:
    DescriptorFile(int fd, QString path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }

    qint64 size() override
    {
        struct stat info { };
        if (::fstat(m_fd.get(), &info) != 0)
            fail("read", m_path);
        return info.st_size;
    }

    qint64 write(QByteArrayView bytes) override
    {
        // Repeats after an interruption, not after a short write: the caller gets the count and
        // has to pass the remaining bytes again.
        for (;;) {
            const ssize_t written = ::write(m_fd.get(), bytes.data(), static_cast<size_t>(bytes.size()));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                fail("write", m_path);
            // Expects at least one byte, since writing none also returns 0 and takes this path.
            if (written == 0)
                fail("write", m_path, ENOSPC); // not a single byte found room
            return written;
        }
    }

    void truncate(qint64 size) override
    {
        if (::ftruncate(m_fd.get(), size) != 0)
            fail("truncate", m_path);
    }

    void sync() override { syncDescriptor(m_fd.get(), m_path); }

    // Queues the file's dirty pages for writing without waiting; a failure
    // (EIO) shows again at sync(), which is the one that counts.
    void startWriting() override { (void)::sync_file_range(m_fd.get(), 0, 0, SYNC_FILE_RANGE_WRITE); }

private:
    Descriptor m_fd;
    QString m_path;
};

std::unique_ptr<FileSystem::OpenFile> openFile(const QString& path, int flags, const char* operation)
{
    // O_APPEND puts each write at the current end, so after truncate() the next one continues at
    // the new end without a seek. The mode 0600 matters only when the flags include O_CREAT.
    const int fd = ::open(native(path).constData(), O_WRONLY | O_APPEND | O_CLOEXEC | flags, 0600);
    if (fd < 0)
        fail(operation, path);
    return std::make_unique<DescriptorFile>(fd, path);
}

} // namespace

std::unique_ptr<FileSystem::OpenFile> PosixFileSystem::openForAppending(const QString& path)
{
    return openFile(path, 0, "open");
}

std::unique_ptr<FileSystem::OpenFile> PosixFileSystem::createFile(const QString& path)
{
    // With O_EXCL an existing path, even a symbolic link, fails with EEXIST instead of being
    // opened.
    return openFile(path, O_CREAT | O_EXCL, "create");
}

void PosixFileSystem::createFolder(const QString& path)
{
    if (::mkdir(native(path).constData(), 0700) != 0)
        fail("create the folder", path);
}

void PosixFileSystem::rename(const QString& source, const QString& target)
{
    // An existing file at the target is replaced in one step. The error names the source even when
    // the target is the cause.
    if (::rename(native(source).constData(), native(target).constData()) != 0)
        fail("rename", source);
}

} // namespace veltrin::platform

namespace veltrin::platform {

void PosixFileSystem::syncFile(const QString& path)
{
    syncPath(path, 0);
}

void PosixFileSystem::syncFolder(const QString& path)
{
    // Syncing a folder makes its entries durable, such as a file just created or renamed in it.
    // O_DIRECTORY refuses any other kind of path.
    syncPath(path, O_DIRECTORY);
}

void PosixFileSystem::removeFile(const QString& path)
{
    if (::unlink(native(path).constData()) != 0)
        fail("remove", path);
}

void PosixFileSystem::removeFolder(const QString& path)
{
    // Removes an empty folder only; one with items left in it fails.
    if (::rmdir(native(path).constData()) != 0)
        fail("remove", path);
}

QList<FileSystem::Entry> PosixFileSystem::entries(const QString& path)
{
    const int fd = ::open(native(path).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        fail("read", path);
    // From here on the stream owns fd: closedir() closes it, and until then fstatat() can still
    // use it.
    DIR* folder = ::fdopendir(fd);
    if (!folder) {
        const int error = errno;
        ::close(fd);
        fail("read", path, error);
    }
    QList<Entry> entries;
    for (;;) {
        // readdir() returns null both at the end and on failure, and only errno tells them apart.
        // It is cleared in each round because fstatat() may have set it in the one before.
        errno = 0;
        const dirent* item = ::readdir(folder);
        if (!item)
            break;
        const QByteArray name(item->d_name);
        if (name == "." || name == "..")
            continue;
        Entry entry { QFile::decodeName(name), Entry::Kind::other };
        switch (item->d_type) {
        case DT_DIR:
            entry.kind = Entry::Kind::folder;
            break;
        case DT_REG:
            entry.kind = Entry::Kind::file;
            break;
        // Some file systems do not report a type. If the item cannot be examined either, for
        // instance because it has just gone, it is still listed, as other.
        case DT_UNKNOWN: {
            struct stat info { };
            if (::fstatat(fd, item->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0)
                entry.kind = kindOf(info.st_mode);
            break;
        }
        default:
            break;
        }
        entries.append(std::move(entry));
    }
    // Saved before closedir() can change it; a failed read throws, so a partial list is never
    // returned.
    const int error = errno;
    ::closedir(folder);
    if (error != 0)
        fail("read", path, error);
    return entries;
}

qint64 PosixFileSystem::modified(const QString& path)
{
    const struct stat info = statusOf(path);
    // Milliseconds since 1970, the rest cut off: 5 s and 250999999 ns give 5250.
    return qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

} // namespace veltrin::platform
