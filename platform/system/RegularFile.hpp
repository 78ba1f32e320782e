#pragma once
// A regular file opened for reading, with the identity it had when opened:
// device, inode, size and modification time. Two openings of the same
// unchanged file have equal identities; a file replaced, truncated or
// written to in between has another.
//
// The file is a QFile over the open descriptor (closed with it): a random
// access device, so whoever streams it (a network upload) reads it in place
// and never buffers it whole. Used on one thread at a time.

#include <QFile>
#include <QtGlobal>

#include <memory>

namespace veltrin::platform {

struct FileIdentity {
    quint64 device;
    quint64 inode;
    qint64 size; // bytes
    qint64 modified; // nanoseconds since 1970

    bool operator==(const FileIdentity&) const = default;
};

struct RegularFile {
    std::unique_ptr<QFile> file; // open read-only, at offset 0
    FileIdentity identity;
};

} // namespace veltrin::platform
