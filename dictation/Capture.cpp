/*
 * Carries a dictation take from press to hand-over by moving work between the main thread, two
 * session queues, a frame queue and a sound queue. The main thread holds the flags and the meter
 * values, and the per-take state in m_tracking is changed by items posted to the frame and sound
 * queues. Sound flows from captureOutput() through hear() into the take, and copies of its
 * measurements go back to the main thread, where publishBands() mixes them with the mouth bands. A
 * take runs record(), then open(), then either abandon() or handOver(). Where both queues are
 * involved, the frame queue waits on the sound queue, so sound work must not wait on the frame
 * queue or the two would deadlock.
 */
#include "dictation/Capture.hpp"

#include "core/Source.hpp"
#include "core/TelemetrySink.hpp"
#include "dictation/Devices.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/Filming.hpp"
#include "lipreading/Cutting.hpp"
#include "lipreading/MouthMotion.hpp"
#include "lipreading/VideoReader.hpp"
#include "lipreading/VideoRecognition.hpp"
#include "lipreading/VideoTake.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/media/DeviceList.hpp"
#include "platform/permissions/PermissionSystem.hpp"
#include "speech/AudioRecognition.hpp"

#include <QPointer>

#include <algorithm>
#include <chrono>
#include <thread>
#include <utility>

namespace veltrin {

Capture::Capture(Dictation& dictation, AudioRecognition& audio, VideoReader& video, TelemetrySink& telemetry,
    World world, QObject* parent)
    : QObject(parent)
    , m_dictation(dictation)
    , m_audio(audio)
    , m_video(video)
    , m_telemetry(telemetry)
    , m_world(world)
{
    // Both outputs are connected here, before breathe() or wake() can start a session, so the
    // first buffer already has a receiver.
    m_hearing.session.setSoundOutput(m_soundQueue, [this](platform::SoundBuffer buffer) { captureOutput(buffer); });
    seeFrames();
}

Capture::~Capture()
{
    // No buffer may arrive once the state it touches goes: stop both
    // sessions, let the sound queue finish, then let the take's hand-offs
    // reach the recogniser, whose answers come back to the hand-off queue.
    for (Track* track : { &m_seeing, &m_hearing })
        track->queue.sync([track] { track->session.stopRunning(); });
    // The frame queue's items work on the sound queue, which goes first.
    m_frameQueue.sync([] {});
    // The pointer is copied on the sound queue, behind the buffers already waiting there, so it is
    // the last hand-off those buffers produced.
    const std::shared_ptr<HandOff> last = m_soundQueue.sync([this] { return m_tracking.reading; });
    while (last && !last->isDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void Capture::setShowing(bool showing)
{
    const bool changed = m_isShowing != showing;
    m_isShowing = showing;
    if (changed)
        Q_EMIT isShowingChanged();
    // Both calls run even when the value is unchanged, so setting the same value again still
    // re-evaluates the sessions.
    watch();
    breathe();
}

void Capture::setWarm(bool warm)
{
    const bool changed = m_isWarm != warm;
    m_isWarm = warm;
    if (changed)
        Q_EMIT isWarmChanged();
    // No watch() is needed here, because warmth keeps the camera running but does not decide
    // whether frames matter.
    breathe();
}

void Capture::setMarks(Marks marks)
{
    // The main thread keeps its own copy for marks(), while the frame queue gets another in order
    // with its frames, so neither side needs a lock.
    m_marks = marks;
    m_frameQueue.async([this, marks] { m_tracking.marks = marks; });
}

void Capture::record(bool recording, double at)
{
    // A repeated call with the same state returns here, so it neither moves the press time nor
    // resets the meter in the middle of a take.
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
    m_audioBands = {};
    m_videoBands = ActivityBands::silence;
    m_dictation.setBands(QList<double>(ActivityBands::silence.begin(), ActivityBands::silence.end()));
    m_audioLevel = 0;
    m_dictation.setLevel(0);
    if (!recording)
        m_dictation.setReady(false);
    // This tells the frame queue about the new state but starts no session; that takes breathe()
    // or wake().
    watch();
    if (recording) {
        m_held = at;
        // From this item on, buffers are put aside in `early` until open() collects them; clearing
        // the list drops leftovers from a press that never reached open().
        m_soundQueue.async([this] {
            m_tracking.pressed = true;
            m_tracking.early.clear();
        });
    }
}

void Capture::open()
{
    // The source is read and the streaming take created now, on the calling thread, so a settings
    // change before the queued reset runs does not affect this take. A null take means audio
    // alone.
    std::shared_ptr<VideoTake> video = audioOnly() ? nullptr : m_video.streamingTake();
    m_frameQueue.async([this, video = std::move(video)] {
        m_tracking.cutting = Cutting();
        m_tracking.video = video;
        m_tracking.offered = 0;
        m_tracking.mouth = MouthMotion();
        m_tracking.last.reset();
        m_tracking.held.reset();
        m_tracking.grid.reset();
        m_tracking.listening = true;
        // Waiting here keeps the frame queue from handling a frame until the sound half is reset
        // too, so both halves of the take begin together.
        m_soundQueue.sync([this] {
            // The early buffers are moved out first and replayed last: they must land in the
            // freshly opened take, in arrival order and ahead of any buffer still waiting on this
            // queue. They keep their original arrival times.
            auto early = std::exchange(m_tracking.early, {});
            m_tracking.pressed = false;
            m_tracking.forgetSound();
            m_tracking.open(m_audio, m_handOffs);
            m_tracking.recording = true;
            for (const auto& [buffer, arrived] : early)
                hear(buffer, arrived);
        });
    });
}

void Capture::abandon()
{
    // Being queued behind an earlier open(), this also undoes an opening that was requested but
    // has not run yet.
    m_frameQueue.async([this] {
        m_tracking.recording = false;
        m_tracking.listening = false;
        m_tracking.cutting = Cutting();
        if (m_tracking.video)
            m_tracking.video->cancel();
        m_tracking.video = nullptr;
        m_tracking.last.reset();
        m_tracking.held.reset();
        m_tracking.grid.reset();
        m_tracking.filming = nullptr;
        m_soundQueue.sync([this] { m_tracking.forgetSound(); });
    });
}

void Capture::handOver(EndOfTake::Handover handover, bool video, std::function<void(EndOfTake::Handover)> end)
{
    // The hand-over lives behind a shared pointer because std::function needs copyable callables;
    // the frame queue fills it, and the main thread then moves it out to `end`.
    auto taken = std::make_shared<EndOfTake::Handover>(std::move(handover));
    m_frameQueue.async([this, taken, video, end = std::move(end)] {
        m_tracking.recording = false;
        m_tracking.listening = false;
        // The crops and the frame count must both be taken before the cutter is replaced, since
        // the replacement starts empty.
        taken->clip = m_tracking.cutting.finish();
        const int frames = m_tracking.cutting.measuredFrames();
        m_tracking.cutting = Cutting();
        taken->take = std::exchange(m_tracking.video, nullptr);
        taken->movie = std::shared_ptr<Filming>(std::move(m_tracking.filming));
        Tracking::Handover sound = m_soundQueue.sync([this] { return m_tracking.handOver(); });
        taken->offset = offset(taken->movie.get(), sound.runs);
        taken->heard = !sound.audio.isEmpty();
        if (!sound.woke)
            taken->unheard = microphone().value_or(QString());
        taken->usable = usable(video, frames, taken->clip.size());
        taken->pcm = std::move(sound.audio);
        taken->reading = std::move(sound.reading);
        // A capture gone by then (the program quits) takes its takes with it.
        platform::MainQueue::async([self = QPointer(this), taken, end] {
            if (self)
                end(std::move(*taken));
        });
    });
}

double Capture::offset(const Filming* movie, const QList<audioFeed::Run>& runs)
{
    // Without both starting points there is no distance to measure, and first() on an empty list
    // would be invalid. For example, a movie starting at 12.30 s with sound from 12.05 s gives
    // 0.25; a negative result means the movie began first.
    if (!movie || runs.isEmpty())
        return 0;
    return movie->start().seconds() - runs.first().at.seconds();
}

bool Capture::usable(bool video, int frames, qsizetype crops)
{
    // Frames and crops are checked separately, so a take with plenty of measured frames but too
    // few crops is still refused.
    return video && frames >= VideoRecognition::shortest && crops >= VideoRecognition::shortest;
}

void Capture::setProcessing(bool processing)
{
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    Q_EMIT isProcessingChanged();
}

bool Capture::audioOnly() const
{
    return source::current(m_world.defaults) == Source::audio;
}

void Capture::breathe()
{
    const bool active = m_isShowing || m_isRecording;
    turn(m_seeing, !audioOnly() && (active || m_isWarm));
    turn(m_hearing, active);
}

void Capture::wake()
{
    turn(m_seeing, !audioOnly());
    turn(m_hearing, true);
}

void Capture::watch()
{
    // The flags are copied before posting, so the frame queue never reads the main thread's
    // members.
    const bool showing = m_isShowing;
    const bool watching = m_isShowing || m_isRecording;
    m_frameQueue.async([this, showing, watching] {
        m_tracking.showing = showing;
        m_tracking.watching = watching;
    });
}

bool Capture::runs(platform::CaptureKind kind)
{
    Track& track = kind == platform::CaptureKind::camera ? m_seeing : m_hearing;
    // This blocks the caller until turns queued earlier have finished, so it must not be called
    // from that track's own queue.
    return track.queue.sync([&track] { return track.session.isRunning(); });
}

void Capture::turn(Track& track, bool on)
{
    track.queue.async([this, &track, on] {
        platform::CaptureSession& session = track.session;
        if (!on) {
            session.stopRunning();
            return;
        }
        // Configuring on each start picks up a device changed in the settings since the last one;
        // if the device is the same, aim() leaves the input alone.
        configure(session);
        session.startRunning();
        if (session.input() && !session.isRunning()) {
            const bool camera = session.kind() == platform::CaptureKind::camera;
            m_telemetry.log(TelemetrySink::Level::error, QStringLiteral("camera start failed"),
                { { QStringLiteral("device"), camera ? "camera" : "microphone" } });
        }
    });
}

void Capture::configure(platform::CaptureSession& session)
{
    const bool camera = session.kind() == platform::CaptureKind::camera;
    const Input& input = camera ? Input::camera : Input::microphone;
    const auto device = input.device(m_world.devices, m_world.permissions, m_world.defaults);
    if (!camera) {
        aim(session, device, {});
        // The name is written on the session's queue but read elsewhere, hence the lock. An input
        // remains after aim() when a device was given, which is why `device->name` can be read in
        // that case.
        const std::lock_guard lock(m_microphoneMutex);
        m_microphone = session.input() ? std::optional(device->name) : std::nullopt;
        return;
    }
    aim(session, device, [](platform::CaptureSession& aimed, const platform::CaptureDevice& chosen) {
        const auto chosenFormat = format(chosen);
        // When no format matches, an empty format goes along with a rate of 0 in place of `fps`.
        aimed.setFormat(chosenFormat, chosenFormat ? fps : 0);
    });
}

void Capture::aim(
    platform::CaptureSession& session, const std::optional<platform::CaptureDevice>& device, const Then& then)
{
    if (device && session.input() == device->id)
        return;
    // The old input goes before the new one is tried, so a missing or refused device leaves the
    // session empty and not on the previous device.
    session.removeInputs();
    if (device && session.addInput(*device) && then)
        then(session, *device);
}

std::optional<platform::CaptureFormat> Capture::format(const platform::CaptureDevice& device)
{
    for (const platform::CaptureFormat& format : device.formats) {
        if (format.width == 1280 && format.height == 720 && format.offers(fps))
            return format;
    }
    return std::nullopt;
}

double Capture::now()
{
    return std::chrono::duration<double>(platform::ContinuousClock::shared().now()).count();
}

void Capture::captureOutput(const platform::SoundBuffer& buffer)
{
    // Camera frames take the frame path; this output carries only sound.
    hear(buffer);
}

std::optional<QString> Capture::microphone() const
{
    const std::lock_guard lock(m_microphoneMutex);
    return m_microphone;
}

void Capture::hear(const platform::SoundBuffer& buffer)
{
    if (!buffer.hasData)
        return;
    // A recording take has priority over `pressed`. With neither set, the buffer is dropped, as
    // happens when the microphone runs just for the preview.
    if (m_tracking.recording)
        hear(buffer, now());
    else if (m_tracking.pressed)
        m_tracking.early.emplace_back(buffer, now());
}

void Capture::hear(const platform::SoundBuffer& buffer, double arrived)
{
    // Zero means no arrival has been noted yet, so the wake-up is posted once and not for each
    // buffer. This comes before the `reached` check, so a buffer whose sound is not used still
    // counts as the microphone answering.
    if (m_tracking.heardAt == 0) {
        m_tracking.heardAt = arrived;
        platform::MainQueue::async([self = QPointer(this), arrived] {
            if (self)
                self->micWoke(arrived);
        });
    }
    if (!buffer.reached)
        return;
    const QByteArray& data = buffer.bytes;
    audioFeed::smooth(m_tracking.bands, audioFeed::rawBands(data));
    m_tracking.level = audioFeed::smooth(m_tracking.level, audioFeed::volume(data));
    // Bands and level are captured by value because the sound queue goes on smoothing its own
    // copies while the main thread reads these.
    platform::MainQueue::async([self = QPointer(this), arrived, bands = m_tracking.bands, level = m_tracking.level] {
        if (self)
            self->publishAudio(arrived, bands, level);
    });
    m_tracking.audio.append(data);
    // Bytes become sample frames at two bytes per sample and channel: with one channel, 960 bytes
    // would be 480 frames.
    audioFeed::extend(m_tracking.runs, buffer.at, data.size() / (2 * audioFeed::channels));
    if (m_tracking.listening)
        m_tracking.hear(m_audio, m_handOffs, data);
}

void Capture::micWoke(double arrived)
{
    Dictation::Wake wake = m_dictation.wake();
    // The first wake-up wins, and an arrival at or before the press belongs to an earlier take.
    // With the press at 100.0 and an arrival at 100.12, the stored delay is 0.12 s.
    if (!m_isRecording || wake.mic != 0 || !(arrived > m_held))
        return;
    wake.mic = arrived - m_held;
    m_dictation.setWake(wake);
    settle();
}

void Capture::cameraWoke()
{
    Dictation::Wake wake = m_dictation.wake();
    if (!m_isRecording || wake.camera != 0)
        return;
    // Measured when the main thread handles the drawing, so the delay includes the time spent
    // waiting for that thread.
    wake.camera = now() - m_held;
    m_dictation.setWake(wake);
    settle();
}

void Capture::publishAudio(double arrived, const audioFeed::Bands& bands, double level)
{
    if (!m_isRecording || !(arrived > m_held))
        return;
    m_audioBands = bands;
    m_audioLevel = level;
    publishBands();
}

void Capture::show(const ActivityBands::Bands& bands)
{
    // The time is taken when the task is posted, not when it runs, so bands queued before a new
    // press are recognised as old and dropped.
    platform::MainQueue::async([self = QPointer(this), arrived = now(), bands] {
        if (!self || !self->m_isRecording || !(arrived > self->m_held))
            return;
        self->m_videoBands = bands;
        self->publishBands();
    });
}

void Capture::publishBands()
{
    if (!m_isRecording || !m_dictation.isReady())
        return;
    double mouth = 0;
    for (const double band : m_videoBands)
        mouth += band;
    // The mean band is stretched so that 0.08 or less gives 0 and 0.68 or more gives 1; a mean of
    // 0.38 gives 0.5.
    mouth = std::clamp((mouth / ActivityBands::count - 0.08) / 0.6, 0.0, 1.0);
    ActivityBands::Bands bands;
    double level = 0;
    if (audioOnly()) {
        bands = ActivityBands::groups(m_audioBands);
        level = m_audioLevel;
    } else {
        const ActivityBands::Blend blend = ActivityBands::blend(m_audioBands, m_videoBands);
        bands = blend.bands;
        // The level uses the same audio share as the blend. With a mouth of 0.5, an audio level of
        // 0.8 and a share of 0.25, it is 0.375 + 0.2 = 0.575.
        level = mouth * (1 - blend.audioShare) + blend.audioShare * m_audioLevel;
    }
    m_dictation.setBands(QList<double>(bands.begin(), bands.end()));
    m_dictation.setLevel(level);
}

void Capture::settle()
{
    const Dictation::Wake& wake = m_dictation.wake();
    // Either device is enough to make the take ready, but a camera wake-up does not count when the
    // source is audio alone. Publishing follows because publishBands() does nothing until the take
    // is ready, so values that came earlier show at once.
    m_dictation.setReady(wake.mic > 0 || (!audioOnly() && wake.camera > 0));
    publishBands();
}

} // namespace veltrin
