#pragma once
// Folders taken out of the way at once and removed afterwards on a queue of
// their own. Removing a folder waits on the disk (where the file system gives
// freed blocks back to the device as it frees them, each folder costs
// milliseconds), and whoever removes one need not wait for that.
//
// - remove(path) moves the item at `path` into the holding folder in one
//   rename, so it is gone from where it was when remove() returns, and
//   removes it (and everything in it) afterwards. The holding folder (made
//   0700 when absent) must be on the same file system. A failed move throws
//   FileError and removes nothing; a failed removal is logged.
// - Construction starts removing what the holding folder still holds (a run
//   that ended before its removals did).
// - Every step goes through FileSystem::shared(); removals run one at a time
//   on the serial queue "files.removal". The destructor waits for every
//   removal begun. Links are never followed: a link is removed itself.

#include "platform/concurrency/SerialQueue.hpp"

#include <QString>

#include <atomic>
#include <cstdint>

namespace veltrin::platform {

class LaterRemoval {
public:
    explicit LaterRemoval(QString holding);
    ~LaterRemoval();
    LaterRemoval(const LaterRemoval&) = delete;
    LaterRemoval& operator=(const LaterRemoval&) = delete;

    [[nodiscard]] const QString& holding() const { return m_holding; }
    void remove(const QString& path);

private:
    void removeHeld(const QString& path);

    QString m_holding;
    QString m_run; // names this object's moves apart from an earlier run's
    std::atomic<std::uint64_t> m_moved = 0;
    SerialQueue m_removing;
};

} // namespace veltrin::platform
