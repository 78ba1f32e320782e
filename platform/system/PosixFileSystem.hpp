#pragma once
// The FileSystem of a Linux machine: open(2) with O_APPEND and O_CLOEXEC (and
// O_CREAT | O_EXCL for a new file), mkdir(2) and rename(2). A write that the
// kernel cuts short answers the bytes it took; an interrupted call is
// repeated.

#include "platform/system/FileSystem.hpp"

namespace veltrin::platform {

class PosixFileSystem final : public FileSystem {
public:
    [[nodiscard]] std::unique_ptr<OpenFile> openForAppending(const QString& path) override;
    [[nodiscard]] std::unique_ptr<OpenFile> createFile(const QString& path) override;
    void createFolder(const QString& path) override;
    void rename(const QString& source, const QString& target) override;
};

} // namespace veltrin::platform
