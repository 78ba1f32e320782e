#pragma once
// The celebration artwork: every celebration emoji is a vector animation of
// the package "celebration.json" in the bundle's resources; each is rendered
// once into a sprite sheet (CelebrationFrames) and kept in a cache folder
// versioned by the package's digest, so a celebration only reads and
// decompresses a file. The notch overlay warms the cache while idle and asks
// for a badge's emoji and party when it celebrates.
//
// Cache: base = the given folder, else "app.veltrin/Celebrations" in the
// caches folder; sheets in base/"v1-" + the SHA-256 of the package (64
// lower-case hex digits), one file per emoji named by its raw value plus
// ".frames". When the artwork is made, every other entry of base whose name
// begins with "v" (any case) is removed, links as links; the base folder and
// entries of other names stay. The versioned folder is made when the first
// sheet is written.
//
// Threads: a serial worker, its calls hopping onto the queue
// "celebration.artwork" and back to the caller's executor (which any thread
// with an executor may be); missing sheets are rendered on a second queue,
// "celebration.renderer", never on the main thread. The package is opened at
// most once per artwork, on the first render; a failed open stays failed, and
// so does a failed folder (no package, an unreadable package).
//
// Errors: CelebrationError::noSuchFile (no package, or no animation for an
// emoji), the package's FileError and AnimationError, the encoder's errors,
// platform::CancellationError when the token is stopped (nothing is written
// after that is noticed). A cache file that cannot be read or decoded counts
// as missing and is rendered again; a sheet that cannot be written is still
// returned, and rendered again next time.

#include "achievements/CelebrationEmoji.hpp"
#include "achievements/CelebrationFrames.hpp"

#include <QCoro/QCoroTask>
#include <QList>
#include <QMap>
#include <QString>

#include <exception>
#include <memory>
#include <optional>
#include <stop_token>

namespace veltrin {

namespace platform {
class SerialQueue;
}

class CelebrationArtwork {
public:
    using Frames = std::shared_ptr<const CelebrationFrames>;

    // The package in the running bundle's resources, when it has one.
    [[nodiscard]] static std::optional<QString> bundledPackage();

    // Starts working out the versioned folder (and sweeping the old ones) at once.
    explicit CelebrationArtwork(
        std::optional<QString> source = bundledPackage(), std::optional<QString> cacheDirectory = std::nullopt);
    ~CelebrationArtwork();
    // No call may still be running.
    CelebrationArtwork(const CelebrationArtwork&) = delete;
    CelebrationArtwork& operator=(const CelebrationArtwork&) = delete;

    // Makes sure each emoji, in order, has a cache file; a file that exists
    // is taken as it is. The first error ends the warm-up.
    [[nodiscard]] QCoro::Task<> warmUp(QList<CelebrationEmoji> emoji, std::stop_token token);
    // The frames of both emoji (one entry when they are equal), read from
    // their checked cache files or rendered.
    [[nodiscard]] QCoro::Task<QMap<CelebrationEmoji, Frames>> prepare(
        CelebrationEmoji primary, CelebrationEmoji secondary, std::stop_token token);

private:
    class Worker;

    // Artwork queue only.
    [[nodiscard]] QString cacheFile(CelebrationEmoji emoji) const;
    [[nodiscard]] QCoro::Task<Frames> load(CelebrationEmoji emoji, QString file, std::stop_token token);

    std::unique_ptr<Worker> m_worker;
    // The folder task's outcome, set by the first item of the queue.
    QString m_directory;
    std::exception_ptr m_directoryError;
    // Last: drained before what its items use goes away.
    std::unique_ptr<platform::SerialQueue> m_queue;
};

} // namespace veltrin
