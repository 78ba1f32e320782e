#pragma once
// The file operations that records and takes are written with: appending to
// a file, creating a file or a folder that must not exist yet, and renaming.
// Files places whole folder trees; this is the seam for the small writes of
// the application's own data.
//
// Contract
// - append() adds all of its bytes to the file's end or none of them: a write
//   that stops short (a full disk) is undone by cutting the file back to its
//   old size, so no partial line stays to run into the next one. A file that
//   is absent is made by createFile(), so a file that appears in between is
//   never replaced.
// - Every failure throws FileError naming the operation, the path and the
//   system's error number; append() throws the error of the step that failed
//   (ENOENT when the folder is missing, ENOSPC when the disk is full).
// - Blocking; any thread. Descriptors are never inherited by child processes
//   and no file stays open after a call returns.
// - `shared()` works on the machine's files (PosixFileSystem) unless a test
//   put another file system in its place, for example one that fails on
//   purpose. Thread-safe.

#include <QByteArrayView>
#include <QString>

#include <memory>

namespace veltrin::platform {

class FileSystem {
public:
    // A file opened for appending; closed when destroyed.
    class OpenFile {
    public:
        virtual ~OpenFile();

        // Bytes in the file now.
        [[nodiscard]] virtual qint64 size() = 0;
        // Writes the longest prefix of `bytes` (never empty) that it can at the
        // file's end and answers its length, at least 1.
        [[nodiscard]] virtual qint64 write(QByteArrayView bytes) = 0;
        // Cuts the file to its first `size` bytes.
        virtual void truncate(qint64 size) = 0;
    };

    virtual ~FileSystem();

    // The file at `path`, which must exist, opened for appending.
    [[nodiscard]] virtual std::unique_ptr<OpenFile> openForAppending(const QString& path) = 0;
    // A new empty file at `path`, readable and writable by this user only
    // (0600), opened for appending; EEXIST when anything, even a dangling
    // symbolic link, is at `path`.
    [[nodiscard]] virtual std::unique_ptr<OpenFile> createFile(const QString& path) = 0;
    // A new folder at `path` that only this user may enter (0700); EEXIST when
    // anything is at `path`. Its parent folder must exist.
    virtual void createFolder(const QString& path) = 0;
    // Renames `source` to `target` on the same file system in one step,
    // replacing what is at `target`.
    virtual void rename(const QString& source, const QString& target) = 0;

    // Appends all of `bytes` to the file at `path`, made when absent.
    void append(const QString& path, QByteArrayView bytes);

    [[nodiscard]] static FileSystem& shared();
    // Replaces the shared file system; nullptr restores the machine's.
    static void setShared(std::shared_ptr<FileSystem> files);
};

} // namespace veltrin::platform
