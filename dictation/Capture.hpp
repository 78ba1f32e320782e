#pragma once
// The one capture object of the application: owner of the camera and
// microphone capture sessions, of their queues and of the capture state the
// frame and sound queues share. The composition root makes one and keeps it
// for the whole run; the take switch, the settings, the onboarding's live test
// and the live face picture get references.
//
// Which session runs (breathe(), re-evaluated only when an input changes):
//
//   | session    | runs when                                                  |
//   |------------|------------------------------------------------------------|
//   | camera     | the source is not audio, and (active or `isWarm`)          |
//   | microphone | active                                                     |
//
// where active is `isShowing` or `isRecording`. wake() starts the camera
// (unless the source is audio) and the microphone whatever the rest says,
// until the next breathe() decides otherwise.
//
// A take, as the take switch drives it (main thread):
//
//   | call       | what the capture does                                          |
//   |------------|----------------------------------------------------------------|
//   | record(on) | `isRecording`, the meter reset, the frame queue told           |
//   | open()     | the per-take reset on the frame and sound queues, streaming   |
//   |            | to the reader unless the source is audio                       |
//   | abandon()  | the take's crops, streaming take, movie and sound dropped     |
//   | handOver() | the take's crops, streaming take, movie and sound handed over |
//
// - Each session is configured, started and stopped only on its own queue
//   ("camera.session"), in the order asked. Turning a session on aims it at
//   the input's device (Input::device()): an input that already serves that
//   device is kept, and only a new input gets the camera format choice; a
//   session with an input that does not start logs "camera start failed"
//   with "device" "camera" or "microphone", and the next turn tries again.
//   No device, or one that gives no input, leaves the session without input,
//   silently.
// - Microphone buffers arrive on the sound queue ("camera.sound"). While a
//   take records each one is kept, placed on the capture clock, handed to the
//   speech recogniser in capture order while the take listens, and measured
//   into the audio bands and level, which reach `Dictation` on the main
//   thread once the take is ready. A task queued for an earlier take (not
//   after the current take's press) is dropped. Buffers that arrive between
//   the press and the take's reset on the sound queue wait for the reset and
//   then join the take, so that its sound starts at the press however soon
//   the microphone answers.
// - A take that the microphone gave no buffer at all hands over, in
//   `unheard`, the name of the microphone it was aimed at (empty without one).
// - Absolute times (`held`, the wake-ups) are seconds on the continuous clock.
// - Main thread for everything of the object itself. The session state, the
//   recognisers and the telemetry sink outlive the capture; its destructor
//   stops both sessions and waits for the take's hand-offs to reach the
//   recogniser.

#include "core/Marks.hpp"
#include "dictation/CameraLayers.hpp"
#include "dictation/EndOfTake.hpp"
#include "dictation/Sampling.hpp"
#include "dictation/Sighting.hpp"
#include "dictation/Tracking.hpp"
#include "lipreading/ActivityBands.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/media/CaptureSession.hpp"

#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace veltrin {

namespace platform {
class Defaults;
class DeviceList;
class PermissionSystem;
} // namespace platform

class AudioRecognition;
class Dictation;
class Filming;
class TelemetrySink;
class VideoReader;

class Capture final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool isShowing READ isShowing WRITE setShowing NOTIFY isShowingChanged)
    Q_PROPERTY(bool isWarm READ isWarm WRITE setWarm NOTIFY isWarmChanged)
    Q_PROPERTY(bool isRecording READ isRecording NOTIFY isRecordingChanged)
    Q_PROPERTY(bool isProcessing READ isProcessing WRITE setProcessing NOTIFY isProcessingChanged)

public:
    // Where the capture finds its devices, permissions and settings.
    struct World {
        platform::DeviceList& devices;
        platform::PermissionSystem& permissions;
        platform::Defaults& defaults;
    };

    // Every object given outlives the capture: the session state, the speech
    // recogniser, the lip-reading reader the takes stream to, and the
    // telemetry sink.
    Capture(Dictation& dictation, AudioRecognition& audio, VideoReader& video, TelemetrySink& telemetry, World world,
        QObject* parent = nullptr);
    ~Capture() override;

    // Whether a take records; set by the take switch. Turning it on at `at`
    // (seconds on the continuous clock) makes `at` the take's press.
    [[nodiscard]] bool isRecording() const { return m_isRecording; }
    void record(bool recording, double at);
    // The take's per-take reset; abandoning or handing over a take that was
    // opened (see the table).
    void open();
    void abandon();
    // Fills the capture's part of a finished take, on the frame queue, and
    // gives it to `end` on the main thread; nothing when the capture is gone
    // by then. `video`: the source allows lip reading.
    void handOver(EndOfTake::Handover handover, bool video, std::function<void(EndOfTake::Handover)> end);
    // Absolute time (s) of the press that started the current take.
    [[nodiscard]] double held() const { return m_held; }
    // Whether the source is audio alone, read from the settings now.
    [[nodiscard]] bool audioOnly() const;

    // A copy of `Dictation::isProcessing`; a change notifies the preview.
    [[nodiscard]] bool isProcessing() const { return m_isProcessing; }
    void setProcessing(bool processing);

    // What a finished take hands over, beyond its own fields. The seconds
    // from the audio's first buffer to the movie's first frame: its position
    // on the audio's time line (0 without a movie or audio).
    [[nodiscard]] static double offset(const Filming* movie, const QList<audioFeed::Run>& runs);
    // Whether lip reading reads the take: the source allows video, and enough
    // frames were measured and enough crops cut.
    [[nodiscard]] static bool usable(bool video, int frames, qsizetype crops);

    [[nodiscard]] bool isShowing() const { return m_isShowing; }
    // Stores the value, then watch() and breathe().
    void setShowing(bool showing);
    [[nodiscard]] bool isWarm() const { return m_isWarm; }
    // Stores the value, then breathe().
    void setWarm(bool warm);
    [[nodiscard]] Marks marks() const { return m_marks; }
    void setMarks(Marks marks);

    void breathe();
    void wake();
    // Tells the frame queue whether the preview shows and whether frames matter.
    void watch();

    [[nodiscard]] AudioRecognition& audio() { return m_audio; }
    [[nodiscard]] Tracking& tracking() { return m_tracking; }
    [[nodiscard]] platform::SerialQueue& frameQueue() { return m_frameQueue; }
    [[nodiscard]] platform::SerialQueue& soundQueue() { return m_soundQueue; }
    // Where the hand-off chain's links run.
    [[nodiscard]] platform::SerialQueue& handOffs() { return m_handOffs; }

    // Whether that session runs now (asked on its queue, after every turn
    // asked before).
    [[nodiscard]] bool runs(platform::CaptureKind kind);
    // The name of the microphone the microphone session was last aimed at;
    // none when it found no device. Any thread.
    [[nodiscard]] std::optional<QString> microphone() const;

    // The frame path's entry points (frame queue): the mouth bands of one
    // analysed frame; and, on the main thread, the first drawn frame of a take.
    void show(const ActivityBands::Bands& bands);
    void cameraWoke();

    // The newest bands and level the meter mixes (main thread).
    [[nodiscard]] const audioFeed::Bands& audioBands() const { return m_audioBands; }
    [[nodiscard]] double audioLevel() const { return m_audioLevel; }
    [[nodiscard]] const ActivityBands::Bands& videoBands() const { return m_videoBands; }

    // One microphone buffer (sound queue).
    void captureOutput(const platform::SoundBuffer& buffer);
    // One camera frame (frame queue).
    void captureOutput(const platform::CameraFrame& frame);
    // Hands every camera frame to `feed` on the frame queue from now on;
    // none removes it.
    void feed(std::function<void(const platform::CameraFrame&)> feed);
    // What the preview shows (main thread).
    [[nodiscard]] CameraLayers& layers() { return m_layers; }
    // Draws one analysis; the first of a take is the camera's wake-up (main thread).
    void draw(const std::optional<Sighting>& sighting);

    // The camera's format: the first 1280 x 720 format that offers 30 frames
    // per second, at 30; else none (the device's own).
    [[nodiscard]] static std::optional<platform::CaptureFormat> format(const platform::CaptureDevice& device);
    static constexpr int fps = 30;

Q_SIGNALS:
    void isShowingChanged();
    void isWarmChanged();
    void isRecordingChanged();
    void isProcessingChanged();

private:
    struct Track {
        explicit Track(platform::CaptureKind kind)
            : session(kind)
        {
        }
        platform::CaptureSession session;
        // Last: it drains its items, which use the session, before the session goes.
        platform::SerialQueue queue { QStringLiteral("camera.session") };
    };
    using Then = std::function<void(platform::CaptureSession&, const platform::CaptureDevice&)>;

    void turn(Track& track, bool on);
    void configure(platform::CaptureSession& session);
    static void aim(
        platform::CaptureSession& session, const std::optional<platform::CaptureDevice>& device, const Then& then);

    void hear(const platform::SoundBuffer& buffer);
    // Takes one buffer into the take, as it arrived at `arrived`.
    void hear(const platform::SoundBuffer& buffer, double arrived);
    void micWoke(double now);
    void publishAudio(double now, const audioFeed::Bands& bands, double level);
    void publishBands();
    void settle();
    [[nodiscard]] static double now();
    // Connects the camera's frames and loads the face models on the frame queue.
    void seeFrames();
    void showPicture();

    Dictation& m_dictation;
    AudioRecognition& m_audio;
    VideoReader& m_video;
    TelemetrySink& m_telemetry;
    World m_world;
    bool m_isShowing = false;
    bool m_isWarm = false;
    bool m_isRecording = false;
    bool m_isProcessing = false;
    double m_held = 0;
    Marks m_marks = Marks::recognizer;
    audioFeed::Bands m_audioBands {};
    ActivityBands::Bands m_videoBands = ActivityBands::silence;
    double m_audioLevel = 0;

    CameraLayers m_layers;
    // The newest frame for the preview, waiting for the main thread.
    struct Picture {
        std::mutex mutex;
        std::optional<platform::BgraFrame> waiting; // guarded by mutex
        bool scheduled = false; // guarded by mutex: a read is posted
    };
    std::shared_ptr<Picture> m_picture = std::make_shared<Picture>();
    // Written on the microphone session's queue, read on the frame queue.
    mutable std::mutex m_microphoneMutex;
    std::optional<QString> m_microphone; // guarded by m_microphoneMutex
    frames::Outlets m_outlets;

    Tracking m_tracking;
    platform::SerialQueue m_handOffs { QStringLiteral("camera.handoffs") };
    platform::SerialQueue m_frameQueue { QStringLiteral("camera.frames") };
    platform::SerialQueue m_soundQueue { QStringLiteral("camera.sound") };
    // After the queues their outputs post to, so they stop first.
    Track m_seeing { platform::CaptureKind::camera };
    Track m_hearing { platform::CaptureKind::microphone };
};

} // namespace veltrin
