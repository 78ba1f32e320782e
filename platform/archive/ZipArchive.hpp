#pragma once
// Unpacking a zip archive that came from outside (a downloaded model) into a
// new folder, so that nothing in it can reach past that folder.
//
// Contract
// - extract() makes `target` (its parent must exist, `target` must not) and
//   writes every entry below it through directory descriptors (mkdirat and
//   openat with O_NOFOLLOW, files with O_EXCL): nothing is ever written
//   through a symbolic link, and the working directory is never changed, so
//   other threads are not disturbed.
// - Refused, as a whole: an entry with an absolute name or a ".." component;
//   a hard link; a device, FIFO or socket; a symbolic link whose target is
//   absolute, leaves the target folder, or passes through another link of the
//   archive; two entries at one place. Links are made after every file and
//   folder, so no entry is ever written through one.
// - Modes keep only the permission bits (no set-user-ID, set-group-ID or
//   sticky bit), with read and write for this user; owners are not restored.
// - Any failure (a refused entry, a damaged archive, a failed write) throws
//   ArchiveError and leaves what was written below `target` for the caller to
//   remove.
// - Blocking; any thread.

#include <QString>

#include <stdexcept>

namespace veltrin::platform {

class ArchiveError : public std::runtime_error {
public:
    explicit ArchiveError(const QString& reason);
};

namespace ZipArchive {

void extract(const QString& archive, const QString& target);

} // namespace ZipArchive

} // namespace veltrin::platform
