#include "personal/TrackFile.hpp"

#include "platform/system/FileError.hpp"
#include "platform/system/Files.hpp"
#include "platform/system/Sha256.hpp"

#include <cerrno>

namespace veltrin {

TrackFile TrackFile::of(const QString& path, bool film)
{
    platform::RegularFile opened;
    try {
        opened = platform::Files::openRegular(path);
    } catch (const platform::FileError& error) {
        return { error.error() == ENOENT ? decltype(state)(Absent {}) : Unreadable {} };
    }
    platform::Sha256 hash;
    QByteArray buffer(readSize, Qt::Uninitialized);
    qint64 bytes = 0;
    for (;;) {
        const qint64 read = opened.file->read(buffer.data(), buffer.size());
        if (read < 0)
            return { Unreadable {} };
        if (read == 0)
            break;
        hash.add(QByteArrayView(buffer.constData(), read));
        bytes += read;
    }
    if (bytes != opened.identity.size)
        return { Unreadable {} };
    if (bytes == 0)
        return { film ? decltype(state)(Absent {}) : Unreadable {} };
    return { Ready { bytes, QString::fromLatin1(hash.result().toBase64()), opened.identity } };
}

} // namespace veltrin
