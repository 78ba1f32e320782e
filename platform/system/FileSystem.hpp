#pragma once
// The file operations that records and takes are written with: appending to
// a file, creating a file or a folder that must not exist yet, renaming,
// syncing a file or a folder to the disk, removing one file or one empty
// folder, and listing a folder. Files places whole folder trees; this is the
// seam for the small writes of the application's own data.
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
// - Durability: a write, a new name or a removal is on the disk (survives a
//   power cut) only once the file has been synced (OpenFile::sync,
//   syncFile) and then the folder that holds the name (syncFolder).
// - No operation follows a symbolic link at the path it lists, stats or
//   removes: entries() refuses a folder that is a link (ENOTDIR), an entry that
//   is a link is reported as `other`, and removeFile() removes a link itself.
// - Blocking; any thread. Descriptors are never inherited by child processes
//   and no file stays open after a call returns.
// - `shared()` works on the machine's files (PosixFileSystem) unless a test
//   put another file system in its place, for example one that fails on
//   purpose. Thread-safe.

#include <QByteArrayView>
#include <QList>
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
        // Writes all of `bytes` at the file's end, `write` after `write`; what
        // a failed `write` throws leaves the bytes before it written.
        void writeAll(QByteArrayView bytes);
        // Cuts the file to its first `size` bytes.
        virtual void truncate(qint64 size) = 0;
        // Waits until the file's bytes and size are on the disk (fsync).
        virtual void sync() = 0;
        // Starts sending the bytes written so far to the disk and returns at
        // once, so that a large file's transfer overlaps the writing of the
        // rest and its sync() waits less. Only a hint: it promises nothing
        // (sync() does), never fails, and does nothing unless the file system
        // has a way to do it.
        virtual void startWriting();
    };

    // One item of a folder, as it is itself: a link is `other`, never what it names.
    struct Entry {
        enum class Kind { folder, file, other };
        QString name;
        Kind kind = Kind::other;
        friend bool operator==(const Entry&, const Entry&) = default;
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
    // Waits until the bytes of the file at `path` are on the disk.
    virtual void syncFile(const QString& path) = 0;
    // Waits until the names in the folder at `path` (files made, renamed into
    // it or removed from it) are on the disk.
    virtual void syncFolder(const QString& path) = 0;
    // Removes the file (or link) at `path`; EISDIR or EPERM for a folder.
    virtual void removeFile(const QString& path) = 0;
    // Removes the folder at `path`, which must be empty (ENOTEMPTY otherwise).
    virtual void removeFolder(const QString& path) = 0;
    // The items of the folder at `path`, without "." and "..", in no set order.
    [[nodiscard]] virtual QList<Entry> entries(const QString& path) = 0;
    // When the item at `path` itself was last modified, in milliseconds since 1970.
    [[nodiscard]] virtual qint64 modified(const QString& path) = 0;

    // Appends all of `bytes` to the file at `path`, made when absent.
    void append(const QString& path, QByteArrayView bytes);

    [[nodiscard]] static FileSystem& shared();
    // Replaces the shared file system; nullptr restores the machine's.
    static void setShared(std::shared_ptr<FileSystem> files);
};

} // namespace veltrin::platform
