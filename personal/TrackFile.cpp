/*
 * Opens a track, hashes it through one buffer and turns the outcome into a state. fill() absorbs
 * short reads, so of() needs a single pass for a small file and loops to the end of a larger one.
 * The byte total must match the size taken at opening before a digest is handed out.
 */
#include "personal/TrackFile.hpp"

#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"
#include "platform/system/Sha256.hpp"

#include <cerrno>

namespace veltrin {

namespace {

// Reads into `buffer` until it is full or the file ends: the bytes read, or -1.
qint64 fill(QFile& file, QByteArray& buffer)
{
    qint64 filled = 0;
    while (filled < buffer.size()) {
        const qint64 read = file.read(buffer.data() + filled, buffer.size() - filled);
        if (read < 0)
            return -1;
        if (read == 0)
            break;
        filled += read;
    }
    return filled;
}

} // namespace

TrackFile TrackFile::of(const QString& path, bool film)
{
    platform::RegularFile opened;
    try {
        opened = platform::Files::openRegular(path);
    } catch (const platform::FileError& error) {
        // Only ENOENT counts as absent; another failure to open is unreadable.
        return { error.error() == ENOENT ? decltype(state)(Absent {}) : Unreadable {} };
    }
    const bool held = opened.identity.size <= heldSize;
    // One byte more than the file had when opened: a file that grew is seen.
    QByteArray buffer(held ? qsizetype(opened.identity.size) + 1 : qsizetype(readSize), Qt::Uninitialized);
    platform::Sha256 hash;
    qint64 bytes = 0;
    for (;;) {
        const qint64 read = fill(*opened.file, buffer);
        if (read < 0)
            return { Unreadable {} };
        if (read == 0)
            break;
        hash.add(QByteArrayView(buffer.constData(), read));
        bytes += read;
        // One fill is enough: a 10-byte file gets an 11-byte buffer, so 10 means unchanged and 11
        // means it grew.
        if (held)
            break;
    }
    // Checked before the empty case, so a file emptied during the read is unreadable, not absent.
    if (bytes != opened.identity.size)
        return { Unreadable {} };
    if (bytes == 0)
        return { film ? decltype(state)(Absent {}) : Unreadable {} };
    QByteArray contents;
    if (held) {
        // Drops the spare, uninitialised byte.
        buffer.truncate(qsizetype(bytes));
        contents = std::move(buffer);
    }
    return { Ready { bytes, QString::fromLatin1(hash.result().toBase64()), opened.identity, std::move(contents) } };
}

} // namespace veltrin
