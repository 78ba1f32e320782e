#pragma once
// File-system operations for placing whole folder trees: copying that keeps
// modes and symbolic links, removing that never follows a symbolic link, an
// atomic exchange of two items and a move that never replaces.
//
// Contract
// - Symbolic links are never followed inside a tree: a link is copied as a
//   link and removed as a link, so a tree can never make these operations
//   read or delete anything outside it.
// - Every failure throws FileError naming the operation, the path and the
//   system's error; nothing fails silently. A failed copy leaves the part it
//   made in place (the caller copies into a folder it removes anyway).
// - Blocking; any thread. Paths are absolute or relative to the working
//   directory.

#include "platform/system/RegularFile.hpp"
#include "platform/system/WholeFile.hpp"

#include <QDateTime>
#include <QString>

#include <optional>

namespace veltrin::platform {

namespace Files {

// Whether anything, a dangling symbolic link included, is at `path`.
[[nodiscard]] bool exists(const QString& path);
// Whether this user may create entries in the folder at `path`
// (access(2) with W_OK); false when there is no such folder.
[[nodiscard]] bool isWritable(const QString& path);
// Makes the folder and any missing parents; an existing folder is fine.
void makeFolder(const QString& path);
// Copies the item at `source` (a file, a link or a folder with everything
// in it) to `target`, which must not exist. Files and folders keep their
// permission bits except set-user-ID and set-group-ID, which a copy made
// by another user must not carry; other special files (devices, FIFOs,
// sockets) are refused with ENOTSUP.
void copyTree(const QString& source, const QString& target);
// Removes the item at `path` and, when it is a folder, everything in it.
// A symbolic link is removed itself, never what it points to.
void removeTree(const QString& path);
// Swaps the items at `first` and `second` in one atomic step (both must
// exist, on the same file system).
void exchange(const QString& first, const QString& second);
// Renames `source` to `target` on the same file system; fails with EEXIST
// when something is at `target`.
void move(const QString& source, const QString& target);

// Opens the regular file at `path` for reading without following a
// symbolic link in its last component and without waiting on a FIFO
// (O_NOFOLLOW | O_NONBLOCK), then reads its identity from the open
// descriptor, so what is read is what was checked. A link fails with
// ELOOP, a FIFO, device, socket or folder with EINVAL, a missing file
// with ENOENT.
[[nodiscard]] RegularFile openRegular(const QString& path);
// The whole regular file at `path` (links followed), read to its end or
// mapped. Fails with FileError "read": the open's or the read's error,
// EISDIR for a folder or any other file that is not a regular one.
[[nodiscard]] WholeFile whole(const QString& path, WholeFile::Holding holding = WholeFile::Holding::read);
// When `path` (not followed when it is a link) was made, in UTC; none when
// the file system does not record it or the path cannot be read.
[[nodiscard]] std::optional<QDateTime> birthTime(const QString& path);

} // namespace Files

} // namespace veltrin::platform
