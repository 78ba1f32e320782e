#pragma once
// A file system that records every call, for tests of the order in which
// files are written, synced and renamed. Files are the machine's
// (PosixFileSystem); each call, and each write or sync of a file it opened,
// adds one line "<operation> <path>" to calls() ("rename <source> <target>"),
// with paths relative to the root it was given.
//
// - failAt(n, error) makes the n-th call (from 0) throw FileError with that
//   error number instead of doing anything: one step of a sequence fails.
// - before(hook) runs the hook with the line of each call before the call is
//   made, so a test can copy the disk as a process killed at that moment
//   would leave it.
//
// A RecordingFileSystem is the shared file system for its lifetime and puts
// the machine's back when it goes. The hook runs on the calling thread, with
// no lock held; the rest is thread-safe.

#include "platform/system/FileSystem.hpp"
#include "platform/system/PosixFileSystem.hpp"

#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>

namespace veltrin::testing {

class RecordingFileSystem final : public platform::FileSystem {
public:
    explicit RecordingFileSystem(QString root);
    ~RecordingFileSystem() override;
    RecordingFileSystem(const RecordingFileSystem&) = delete;
    RecordingFileSystem& operator=(const RecordingFileSystem&) = delete;

    [[nodiscard]] QStringList calls() const;
    void failAt(int call, int error);
    void before(std::function<void(const QString& call)> hook);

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
    class RecordedFile;

    // Records the call and throws when it is the one that fails.
    void record(const QString& operation, const QString& path, const QString& target = {});
    [[nodiscard]] QString relative(const QString& path) const;

    QString m_root;
    mutable std::mutex m_mutex;
    QStringList m_calls; // guarded by m_mutex
    std::optional<std::pair<int, int>> m_failure; // (call, error); guarded by m_mutex
    std::function<void(const QString&)> m_before; // guarded by m_mutex
    platform::PosixFileSystem m_machine;
};

} // namespace veltrin::testing
