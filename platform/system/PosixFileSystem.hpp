#pragma once
// The FileSystem of a Linux machine: open(2) with O_APPEND and O_CLOEXEC (and
// O_CREAT | O_EXCL for a new file), mkdir(2), rename(2), fsync(2) of a file or
// of a folder opened O_RDONLY, unlink(2), rmdir(2), a folder read through
// O_NOFOLLOW | O_DIRECTORY with readdir(3) (lstat(2) where the folder does not
// give an item's type) and lstat(2). A write that the kernel cuts short
// answers the bytes it took; an interrupted call is repeated.

#include "platform/system/FileSystem.hpp"

namespace veltrin::platform {

class PosixFileSystem final : public FileSystem {
public:
    [[nodiscard]] std::unique_ptr<OpenFile> openForAppending(const QString& path) override;
    [[nodiscard]] std::unique_ptr<OpenFile> createFile(const QString& path) override;
    void createFolder(const QString& path) override;
    void rename(const QString& source, const QString& target) override;
    void syncFile(const QString& path) override;
    void syncFolder(const QString& path) override;
    void removeFile(const QString& path) override;
    void removeFolder(const QString& path) override;
    [[nodiscard]] QList<Entry> entries(const QString& path) override;
    [[nodiscard]] qint64 modified(const QString& path) override;
};

} // namespace veltrin::platform
