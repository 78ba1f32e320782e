#pragma once
// The movie of one take: a square H.264 QuickTime movie of the mouth region,
// 25 pictures a second on the take's lip-reading grid, which the store keeps
// as the take's "video.mov".
//
// Contract
// - create() starts the movie at the take's first frame that is not black:
//   the picture's side is the smaller of the frame's width and height, at
//   most 768, rounded down to an even number; the crop starts centred. The
//   file is a new one in the private temporary folder (0700), named by a
//   random UUID with ".mov", made exclusively with mode 0600.
// - add() takes one frame per grid time; its picture is the crop of that
//   frame, stamped with the grid index counted from start(), so the movie runs
//   at 25 pictures a second from start() and ends one grid step after its last
//   picture. A frame of another size than the first, or one that comes while
//   the encoder's queue is full, is dropped: a gap in the movie.
// - follow() centres the crop on the mouth of an analysed frame (frame pixels,
//   y down), kept inside the frame; the crop keeps its size.
// - Threads: create(), add() and follow() run on the frame queue; finish()
//   runs once the frame queue has handed the movie over, never beside add(),
//   on a thread with an executor (it resumes there when the file is closed).
// - States: writing, no picture (create) -> writing with pictures (add sets
//   last()) -> finished (finish) -> released (destructor). Releasing cancels an
//   unfinished movie and removes the file at path(): the path finish() gives
//   is valid only while this object lives, so the end of a take keeps it until
//   the store has moved the file away.
// - Failures are silent: create() gives nothing when no movie can be written,
//   add() drops the frame, finish() gives nothing (and removes the file) when
//   no picture was added or the writing failed.

#include "platform/image/BgraFrame.hpp"
#include "platform/media/MediaTime.hpp"

#include <QCoro/QCoroTask>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>
#include <optional>

namespace veltrin {

namespace platform {
class MovieWriter;
}

class Filming {
public:
    static constexpr int largestSide = 768; // pixels

    // The movie of the take whose first non-black frame, captured at `at`, is
    // `first`; nothing when the frame is smaller than 2 x 2 or no movie can
    // be written.
    [[nodiscard]] static std::unique_ptr<Filming> create(const platform::BgraFrame& first, platform::MediaTime at);
    ~Filming();
    Filming(const Filming&) = delete;
    Filming& operator=(const Filming&) = delete;

    // Whether the encoder takes a picture now (its queue is not full).
    [[nodiscard]] bool isReadyForMoreMediaData() const;
    // The crop of `frame` as the picture of the grid time `at`.
    void add(const platform::BgraFrame& frame, platform::MediaTime at);
    // Centres the crop on `mouth`; a coordinate that is not a number counts as 0.
    void follow(QPointF mouth);
    // Closes the movie: its path, or nothing when there is no usable movie.
    [[nodiscard]] QCoro::Task<std::optional<QString>> finish();

    [[nodiscard]] const QString& path() const;
    [[nodiscard]] const platform::MediaTime& start() const { return m_start; } // capture time of the first frame
    [[nodiscard]] QSize size() const { return m_size; } // of the frames the movie takes
    [[nodiscard]] QRect crop() const { return m_crop; } // frame pixels, y down
    [[nodiscard]] const std::optional<platform::MediaTime>& last() const { return m_last; } // newest picture's time

private:
    Filming(std::unique_ptr<platform::MovieWriter> writer, platform::MediaTime start, QSize size);

    platform::MediaTime m_start;
    std::unique_ptr<platform::MovieWriter> m_writer;
    QSize m_size;
    QRect m_crop;
    std::optional<platform::MediaTime> m_last;
};

} // namespace veltrin
