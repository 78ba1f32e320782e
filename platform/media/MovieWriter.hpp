#pragma once
// A square H.264 movie in a QuickTime file, written picture by picture from
// B, G, R, A frames.
//
// Contract
// - The writer makes its file itself: a new file at `path`, created
//   exclusively without following a link (O_CREAT | O_EXCL | O_NOFOLLOW) with
//   mode 0600. A name that is taken, even by a dangling link, is an error; an
//   existing file is never replaced. The container is written through that
//   descriptor, never by reopening the path.
// - The movie: "mov" container, H.264 (x264, preset veryfast, tuned for zero
//   latency, one thread, 3,000,000 bits per second on average), yuv420p
//   converted from the B, G, R, A pictures, time base 1/25 s. The picture
//   appended with index n is shown from n/25 s for 1/25 s, so the movie ends
//   one step after its last picture; a skipped index is a gap. Colour
//   primaries, transfer and matrix (H.273 code points) are tagged only when
//   all three are known, and the conversion to YCbCr then uses that matrix.
// - Threads: append() copies the picture and returns; conversion, encoding
//   and writing run on the writer's own thread behind a queue of three
//   pictures. The writer's members are called from one thread at a time.
// - States: writing -> finishing (finish()) -> finished, complete or failed;
//   writing or finishing -> cancelled (cancel(), the destructor). The file
//   lives as long as the writer: cancel() and the destructor stop the encoder
//   and remove the file at `path`, finished or not, so the owner of a finished
//   movie moves it away before letting the writer go.
// - Failures: the constructor throws MovieError (the file cannot be made, the
//   encoder or the container cannot start; nothing stays on the disk). A
//   failure while encoding or writing makes later appends refuse and
//   finish() answer false.
// - Every byte of the container goes to the descriptor through `write`
//   (::write unless a test fails writes on purpose), on the constructing
//   thread for the header and on the writer's thread afterwards.

#include "platform/image/BgraFrame.hpp"

#include <QCoro/QCoroTask>
#include <QPoint>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include <sys/types.h>
#include <unistd.h>

namespace veltrin::platform {

class MovieError : public std::runtime_error {
public:
    explicit MovieError(const std::string& reason);
};

class MovieWriter {
public:
    static constexpr int rate = 25; // pictures per second
    static constexpr std::int64_t bitRate = 3'000'000; // bits per second, on average
    static constexpr int queueLength = 3; // pictures waiting for the encoder

    // write(2): answers the bytes written, or -1 with errno set.
    using Write = std::function<ssize_t(int descriptor, const void* bytes, std::size_t size)>;

    // A movie of side x side pixels (even, at least 2) at `path`.
    MovieWriter(const QString& path, int side, const Colorimetry& colorimetry, Write write = &::write);
    ~MovieWriter();
    MovieWriter(const MovieWriter&) = delete;
    MovieWriter& operator=(const MovieWriter&) = delete;

    [[nodiscard]] const QString& path() const { return m_path; }
    [[nodiscard]] int side() const { return m_side; }

    // False while the queue is full, and once the writer stopped writing.
    [[nodiscard]] bool isReadyForMoreMediaData() const;
    // Copies the square of `frame` whose top-left pixel is `origin` and queues
    // it as the picture with index `index`. False (nothing queued) when the
    // writer is not ready, the square does not lie inside the frame, or the
    // index is negative or not after the previous picture's.
    [[nodiscard]] bool append(const BgraFrame& frame, QPoint origin, std::int64_t index);
    // Encodes what is queued, flushes the encoder and writes the container's
    // index; true when the movie on the disk is complete. Called once, on a
    // thread with an executor, where the task resumes; the writer must
    // outlive the task.
    [[nodiscard]] QCoro::Task<bool> finish();
    // Stops the encoder without finishing and removes the file.
    void cancel();

    struct Encoder;

private:
    QString m_path;
    int m_side;
    std::int64_t m_previous = -1; // index of the last picture queued
    std::unique_ptr<Encoder> m_encoder;
};

} // namespace veltrin::platform
