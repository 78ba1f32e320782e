#pragma once
// The capture state that the frame queue ("camera.frames") and the sound
// queue ("camera.sound") share: whether buffers belong to a take, the take's
// audio and its runs on the capture clock, the smoothed audio bands and
// level, and the chain of hand-offs that feeds the take's audio to the speech
// recogniser in capture order.
//
// - `recording` and `listening` are written on the frame queue and read on
//   the sound queue: atomic flags. `marks`, `watching`, `showing` and the
//   take's video (face models, feed, clip, streaming take, movie, grid, mouth
//   motion) belong to the frame queue; every other field to the sound queue.
// - The hand-off chain: each link starts its step only once the link before
//   it (and so every earlier one) has finished, so the recogniser hears a
//   take's open() and its buffers exactly in the order they were chained,
//   after the previous take's last buffer. `reading` is always the newest
//   link; awaiting it waits for everything chained so far. Links run on the
//   executor given (never the main thread).

#include "core/Marks.hpp"
#include "dictation/AudioFeed.hpp"
#include "dictation/Filming.hpp"
#include "lipreading/Blaze.hpp"
#include "lipreading/Cutting.hpp"
#include "lipreading/Mesh.hpp"
#include "lipreading/MouthMotion.hpp"
#include "lipreading/VideoTake.hpp"
#include "platform/concurrency/Executor.hpp"
#include "platform/concurrency/Wakeup.hpp"
#include "platform/media/CaptureSession.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrin {

class AudioRecognition;
class VideoTake;

// One link of a hand-off chain.
class HandOff {
public:
    // Finishes once every earlier link and this link's step have finished.
    // Any number of coroutines may await it, each on its own executor.
    QCoro::Task<> done();
    [[nodiscard]] bool isDone() const;

    // A link after `previous` (none: the head) that runs `step` on `on`.
    [[nodiscard]] static std::shared_ptr<HandOff> after(
        std::shared_ptr<HandOff> previous, platform::Executor& on, std::function<QCoro::Task<>()> step);

private:
    void finish();

    mutable std::mutex m_mutex;
    bool m_done = false; // guarded by m_mutex
    std::vector<std::shared_ptr<platform::Wakeup>> m_waiting; // guarded by m_mutex
};

class Tracking {
public:
    std::atomic<bool> recording = false; // frames and audio buffers belong to a take
    std::atomic<bool> listening = false; // audio buffers go to the speech recogniser

    // Frame queue.
    Marks marks = Marks::recognizer;
    bool watching = false; // the preview is shown or a take records
    bool showing = false; // the preview is on screen
    // Raw camera frames for the live face picture, every one, take or not.
    std::function<void(const platform::CameraFrame&)> feed;
    Cutting cutting; // the take's crop clip
    std::shared_ptr<VideoTake> video; // the take's streaming lip reading, when a recogniser is loaded
    qsizetype offered = 0; // crops of `cutting` already offered to `video`
    std::unique_ptr<Filming> filming; // the take's movie, once its first lit frame came
    std::optional<platform::CameraFrame> held; // the newest frame, for the next grid time
    std::optional<platform::MediaTime> grid; // the next time of the take's 25-per-second grid
    std::optional<platform::MediaTime> last; // capture time of the last analysed frame
    MouthMotion mouth; // the take's mouth motion
    // The face models, loaded by the first call; one that cannot be loaded
    // stays absent for the run and is not tried again.
    Blaze* blaze();
    Mesh* mesh();

    // Sound queue.
    QList<audioFeed::Run> runs; // the take's contiguous stretches of audio
    double heardAt = 0; // absolute time (s) of the take's first buffer; 0 before it
    QByteArray audio; // every byte of the take's PCM, in capture order
    audioFeed::Bands bands {}; // smoothed
    double level = 0; // smoothed
    std::shared_ptr<HandOff> reading; // the newest link of the hand-off chain
    // From a press until its take's reset reaches the sound queue, the
    // buffers that arrive wait here with their arrival times (s); the reset
    // takes them into the take, so that its sound starts at the press even
    // when the microphone answers before the reset runs.
    bool pressed = false;
    std::vector<std::pair<platform::SoundBuffer, double>> early;

    // Empties the take's sound state; leaves `reading` alone.
    void forgetSound();
    // Chains the recogniser's open() behind the previous take's chain.
    void open(AudioRecognition& audio, platform::Executor& handOffs);
    // Chains the hearing of one buffer.
    void hear(AudioRecognition& audio, platform::Executor& handOffs, QByteArray data);

    struct Handover {
        QByteArray audio;
        QList<audioFeed::Run> runs;
        std::shared_ptr<HandOff> reading;
        bool woke = false; // the microphone gave the take a buffer
    };
    // Takes the take's audio, runs and chain, then forgets the sound state.
    [[nodiscard]] Handover handOver();

private:
    std::optional<std::optional<Blaze>> m_blaze; // frame queue
    std::optional<std::optional<Mesh>> m_mesh; // frame queue
};

} // namespace veltrin
