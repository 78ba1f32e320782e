#pragma once
// One streaming lip-reading take: reads a take's crops while the user still
// mouths the words. Once every 25 crops, when more than 225 wait, it encodes
// a window of at most 250, cuts it in the middle of its longest silent run
// that lies at least 150 frames into the window and ends 25 frames before its
// end, and decodes the part before the cut. Closing reads the rest the same
// way and gives the text of the whole take.
//
// Contract
// - `offer` and `cancel` queue their work on the recogniser's queue and
//   return at once; the work runs in the order of the calls. Errors while
//   offering are dropped: the frames are read at a later check or at closing.
// - `finish` resumes with the take's text once every earlier offer has run:
//   "" when the take was cancelled or closed before, or reading failed.
// - `close` runs on the recogniser's queue only and throws what encoding
//   throws; a take closes once. Frames of a clip past those offered are
//   added; a last chunk of fewer than 16 frames gives no text.
// - The recogniser must outlive the take and the work it queued.

#include "lipreading/VideoRecognition.hpp"

#include <QCoro/QCoroTask>
#include <QString>

#include <memory>
#include <span>
#include <vector>

namespace veltrin {

class VideoTake final {
public:
    static constexpr int stride = 25; // frames between two checks
    static constexpr int least = 150; // frames after the start before a cut
    static constexpr int lookahead = 25; // frames of a window after the latest cut

    explicit VideoTake(VideoRecognition& video);

    void offer(VideoRecognition::Clip crops);
    QCoro::Task<QString> finish(VideoRecognition::Clip clip);
    void cancel();
    [[nodiscard]] QString model() const { return m_video.id(); }

    QString close(const VideoRecognition::Clip& clip);

    // Where to cut a window whose alignment starts at frame `first`: the middle
    // of the longest silent run before `through` whose middle is at least
    // `first` + 150; `through` when none is.
    [[nodiscard]] static qsizetype quietest(std::span<const int> alignment, qsizetype first, qsizetype through);

private:
    struct State {
        VideoRecognition::Clip frames;
        qsizetype start = 0;
        std::vector<int> ids;
        qsizetype checked = 0;
        bool over = false;
    };

    static void offered(VideoRecognition& video, State& state, const VideoRecognition::Clip& crops);
    static QString closed(VideoRecognition& video, State& state, const VideoRecognition::Clip& clip);
    // Decodes frames [start, cut) of the take and moves its start to `cut`.
    static void read(VideoRecognition& video, State& state, qsizetype cut);

    VideoRecognition& m_video;
    std::shared_ptr<State> m_state; // touched on the recogniser's queue only
};

} // namespace veltrin
