#pragma once
// A disk that fills up, for tests of what a full disk costs. Files are the
// machine's (PosixFileSystem), but once a room is set only that many more
// bytes are written: the write that reaches the limit stops short and every
// later one fails with ENOSPC, as writes to a full disk do. Cutting a file
// back gives no room back.
//
// A FullDisk is the shared file system for its lifetime and puts the
// machine's back when it goes. Thread-safe.

#include "platform/system/FileSystem.hpp"
#include "platform/system/PosixFileSystem.hpp"

#include <mutex>
#include <optional>

namespace veltrin::testing {

class FullDisk final : public platform::FileSystem {
public:
    FullDisk();
    ~FullDisk() override;
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Bytes that may still be written; none (as at the start) is no limit.
    void setRoom(std::optional<qint64> bytes);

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

private:
    class LimitedFile;

    // Takes up to `wanted` bytes of the room and answers how many it took.
    [[nodiscard]] qint64 take(qint64 wanted);
    // Gives back bytes taken but not written.
    void giveBack(qint64 bytes);

    std::mutex m_mutex;
    std::optional<qint64> m_room; // guarded by m_mutex
    platform::PosixFileSystem m_machine;
};

} // namespace veltrin::testing
