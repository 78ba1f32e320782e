#include "platform/system/PosixFileSystem.hpp"

#include "platform/system/FileError.hpp"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

[[noreturn]] void fail(const char* operation, const QString& path, int error = errno)
{
    throw FileError(QString::fromLatin1(operation), path, error);
}

class DescriptorFile final : public FileSystem::OpenFile {
public:
    DescriptorFile(int fd, QString path)
        : m_fd(fd)
        , m_path(std::move(path))
    {
    }
    ~DescriptorFile() override { ::close(m_fd); }
    DescriptorFile(const DescriptorFile&) = delete;
    DescriptorFile& operator=(const DescriptorFile&) = delete;

    qint64 size() override
    {
        struct stat info { };
        if (::fstat(m_fd, &info) != 0)
            fail("read", m_path);
        return info.st_size;
    }

    qint64 write(QByteArrayView bytes) override
    {
        for (;;) {
            const ssize_t written = ::write(m_fd, bytes.data(), static_cast<size_t>(bytes.size()));
            if (written < 0 && errno == EINTR)
                continue;
            if (written < 0)
                fail("write", m_path);
            if (written == 0)
                fail("write", m_path, ENOSPC); // not a single byte found room
            return written;
        }
    }

    void truncate(qint64 size) override
    {
        if (::ftruncate(m_fd, size) != 0)
            fail("truncate", m_path);
    }

private:
    int m_fd;
    QString m_path;
};

std::unique_ptr<FileSystem::OpenFile> openFile(const QString& path, int flags, const char* operation)
{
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
    return openFile(path, O_CREAT | O_EXCL, "create");
}

void PosixFileSystem::createFolder(const QString& path)
{
    if (::mkdir(native(path).constData(), 0700) != 0)
        fail("create the folder", path);
}

void PosixFileSystem::rename(const QString& source, const QString& target)
{
    if (::rename(native(source).constData(), native(target).constData()) != 0)
        fail("rename", source);
}

} // namespace veltrin::platform
