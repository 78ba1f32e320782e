#pragma once
// The state of one track file of a take, as the uploader offers it: ready
// (its size, its SHA-256 digest in standard Base64, the identity it had
// while it was hashed and, for a small file, the bytes that were hashed),
// absent, or unreadable.
//
// - Read through Files::openRegular: a symbolic link, a FIFO, a device or a
//   folder where the track should be is unreadable, never followed or waited
//   on; no file there is absent.
// - A file of at most `heldSize` bytes is read whole and its bytes are kept
//   with the digest, so that what is uploaded is exactly what was hashed and
//   the file is read once. A larger one is hashed in reads of 1 MiB, so only
//   that much of it is ever in memory whatever its size, and is streamed from
//   the file when it is uploaded. A file that changes size while it is read
//   is unreadable (it is being written: the next pass looks again).
// - An empty file is absent for the video track (the camera gave nothing) and
//   unreadable for the audio track (the take is not complete).
// - Blocking; any thread. A plain value.

#include "platform/system/RegularFile.hpp"

#include <QByteArray>
#include <QString>

#include <variant>

namespace veltrin {

struct TrackFile {
    struct Ready {
        qint64 bytes;
        QString sha256; // Base64 with padding, no line breaks
        platform::FileIdentity identity;
        QByteArray contents; // the bytes hashed, when at most heldSize; else empty
        bool operator==(const Ready&) const = default;
    };
    struct Absent {
        bool operator==(const Absent&) const = default;
    };
    struct Unreadable {
        bool operator==(const Unreadable&) const = default;
    };

    std::variant<Ready, Absent, Unreadable> state;

    bool operator==(const TrackFile&) const = default;

    // The file at `path`; `film` is true for the video track.
    [[nodiscard]] static TrackFile of(const QString& path, bool film);

    static constexpr qint64 readSize = 1024 * 1024; // bytes hashed per read of a larger file
    static constexpr qint64 heldSize = 8 * 1024 * 1024; // the largest file whose bytes are kept
};

} // namespace veltrin
