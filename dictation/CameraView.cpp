/*
 * Runs the camera and microphone sessions and turns what they deliver into wake times, levels and
 * bands for the dictation. Session work goes through a queue per track, and sound is measured and
 * collected in m_tracking as buffers arrive. Results then hop to the main queue, where they are
 * dropped unless a take is recording and they are newer than m_held. Readiness comes from the wake
 * times, and levels are published only once it is reached.
 */
#include "dictation/CameraView.hpp"

#include "core/Source.hpp"
#include "core/TelemetrySink.hpp"
#include "dictation/Devices.hpp"
#include "dictation/Dictation.hpp"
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

namespace veltrin {

CameraView::World CameraView::desktop()
{
    return { platform::DeviceList::shared(), platform::PermissionSystem::shared(), platform::Defaults::standard() };
}

CameraView::CameraView(Dictation& dictation, AudioRecognition& audio, Surroundings& surroundings,
    FormatModel& formatModel, Cursor& cursor, TelemetrySink& telemetry, World world, QObject* parent)
    : QObject(parent)
    , m_dictation(dictation)
    , m_audio(audio)
    , m_surroundings(surroundings)
    , m_formatModel(formatModel)
    , m_cursor(cursor)
    , m_telemetry(telemetry)
    , m_world(world)
{
    m_hearing.session.setSoundOutput(m_soundQueue, [this](platform::SoundBuffer buffer) { captureOutput(buffer); });
    seeFrames();
}

CameraView::~CameraView()
{
    // No buffer may arrive once the state it touches goes: stop both
    // sessions, let the sound queue finish, then let the take's hand-offs
    // reach the recogniser, whose answers come back to the hand-off queue.
    for (Track* track : { &m_seeing, &m_hearing })
        track->queue.sync([track] { track->session.stopRunning(); });
    // The frame queue's items work on the sound queue, which goes first.
    m_frameQueue.sync([] {});
    // Fetched through the sound queue, behind the work already waiting there. The shared pointer
    // keeps the hand-off alive while the loop below polls it; a null one ends the loop at once.
    const std::shared_ptr<HandOff> last = m_soundQueue.sync([this] { return m_tracking.reading; });
    while (last && !last->isDone())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CameraView::setShowing(bool showing)
{
    const bool changed = m_isShowing != showing;
    m_isShowing = showing;
    if (changed)
        Q_EMIT isShowingChanged();
    // Runs even when the value is unchanged, so setting it again also looks up the devices afresh.
    watch();
    breathe();
}

void CameraView::setWarm(bool warm)
{
    const bool changed = m_isWarm != warm;
    m_isWarm = warm;
    if (changed)
        Q_EMIT isWarmChanged();
    breathe();
}

void CameraView::setMarks(Marks marks)
{
    m_marks = marks;
    // Frame work reads its own copy of the marks, changed on its own queue, so it need not touch
    // m_marks.
    m_frameQueue.async([this, marks] { m_tracking.marks = marks; });
}

bool CameraView::audioOnly() const
{
    return source::current(m_world.defaults) == Source::audio;
}

// The one rule for which sessions should run. Warmth alone keeps the camera on but not the
// microphone, and an audio-only source keeps the camera off even while showing or recording.
void CameraView::breathe()
{
    const bool active = m_isShowing || m_isRecording;
    turn(m_seeing, !audioOnly() && (active || m_isWarm));
    turn(m_hearing, active);
}

// Starts the devices whatever the showing, recording and warm flags say; a later breathe() applies
// those flags again and may stop them.
void CameraView::wake()
{
    turn(m_seeing, !audioOnly());
    turn(m_hearing, true);
}

void CameraView::watch()
{
    // Copied here so that the queued work does not read members the main thread may be changing.
    const bool showing = m_isShowing;
    const bool watching = m_isShowing || m_isRecording;
    m_frameQueue.async([this, showing, watching] {
        m_tracking.showing = showing;
        m_tracking.watching = watching;
    });
}

bool CameraView::runs(platform::CaptureKind kind)
{
    Track& track = kind == platform::CaptureKind::camera ? m_seeing : m_hearing;
    // Waits its turn on the track's queue, so starts and stops requested earlier are reflected in
    // the answer.
    return track.queue.sync([&track] { return track.session.isRunning(); });
}

void CameraView::turn(Track& track, bool on)
{
    track.queue.async([this, &track, on] {
        platform::CaptureSession& session = track.session;
        if (!on) {
            session.stopRunning();
            return;
        }
        // Repeated before every start, so a changed device choice takes effect the next time the
        // track is turned on.
        configure(session);
        session.startRunning();
        // A session without an input is not reported: having no usable device is not a failed
        // start.
        if (session.input() && !session.isRunning()) {
            const bool camera = session.kind() == platform::CaptureKind::camera;
            m_telemetry.log(TelemetrySink::Level::error, QStringLiteral("camera start failed"),
                { { QStringLiteral("device"), camera ? "camera" : "microphone" } });
        }
    });
}

void CameraView::configure(platform::CaptureSession& session)
{
    const bool camera = session.kind() == platform::CaptureKind::camera;
    const Input& input = camera ? Input::camera : Input::microphone;
    const auto device = input.device(m_world.devices, m_world.permissions, m_world.defaults);
    if (!camera) {
        aim(session, device, {});
        return;
    }
    aim(session, device, [](platform::CaptureSession& aimed, const platform::CaptureDevice& chosen) {
        const auto chosenFormat = format(chosen);
        // Without a matching format both the format and the rate are passed as unset.
        aimed.setFormat(chosenFormat, chosenFormat ? fps : 0);
    });
}

void CameraView::aim(
    platform::CaptureSession& session, const std::optional<platform::CaptureDevice>& device, const Then& then)
{
    // A session already on the right device is left alone, its format included, so repeated calls
    // do not disturb a running capture.
    if (device && session.input() == device->id)
        return;
    // With no device the session ends up without an input, which turn() takes as nothing to
    // report.
    session.removeInputs();
    if (device && session.addInput(*device) && then)
        then(session, *device);
}

std::optional<platform::CaptureFormat> CameraView::format(const platform::CaptureDevice& device)
{
    // The first match in the device's own order wins.
    for (const platform::CaptureFormat& format : device.formats) {
        if (format.width == 1280 && format.height == 720 && format.offers(fps))
            return format;
    }
    return std::nullopt;
}

// Seconds on the continuous clock, the same scale as m_held, so the two can be compared and
// subtracted.
double CameraView::now()
{
    return std::chrono::duration<double>(platform::ContinuousClock::shared().now()).count();
}

void CameraView::captureOutput(const platform::SoundBuffer& buffer)
{
    // Camera frames take the frame path; this output carries only sound.
    hear(buffer);
}

void CameraView::hear(const platform::SoundBuffer& buffer)
{
    if (!m_tracking.recording || !buffer.hasData)
        return;
    // Taken before the hop to the main queue, so a busy main thread does not lengthen the measured
    // wake time.
    const double arrived = now();
    // Zero means nothing heard yet in this take, so just the first buffer with data reports the
    // wake.
    if (m_tracking.heardAt == 0) {
        m_tracking.heardAt = arrived;
        // The view may be gone by the time the main queue gets here, hence the guarded pointer.
        platform::MainQueue::async([self = QPointer(this), arrived] {
            if (self)
                self->micWoke(arrived);
        });
    }
    // Such a buffer has counted for the wake above but adds nothing to the levels or the
    // recording.
    if (!buffer.reached)
        return;
    const QByteArray& data = buffer.bytes;
    audioFeed::smooth(m_tracking.bands, audioFeed::rawBands(data));
    m_tracking.level = audioFeed::smooth(m_tracking.level, audioFeed::volume(data));
    // Bands and level travel as copies, since m_tracking goes on changing with the next buffer.
    platform::MainQueue::async([self = QPointer(this), arrived, bands = m_tracking.bands, level = m_tracking.level] {
        if (self)
            self->publishAudio(arrived, bands, level);
    });
    m_tracking.audio.append(data);
    // Two bytes per sample: 960 bytes are 480 frames, or 20 ms.
    audioFeed::extend(m_tracking.runs, buffer.at, data.size() / (2 * audioFeed::channels));
    if (m_tracking.listening)
        m_tracking.hear(m_audio, m_handOffs, data);
}

void CameraView::micWoke(double arrived)
{
    Dictation::Wake wake = m_dictation.wake();
    // Zero stands for "not woken yet", so the first time is kept and one that is not positive is
    // refused. Held at 100.0 and heard at 100.25 gives 0.25.
    if (!m_isRecording || wake.mic != 0 || !(arrived > m_held))
        return;
    wake.mic = arrived - m_held;
    m_dictation.setWake(wake);
    settle();
}

void CameraView::cameraWoke()
{
    Dictation::Wake wake = m_dictation.wake();
    if (!m_isRecording || wake.camera != 0)
        return;
    wake.camera = now() - m_held;
    m_dictation.setWake(wake);
    settle();
}

void CameraView::publishAudio(double arrived, const audioFeed::Bands& bands, double level)
{
    // Drops buffers that arrived before this take was held but reached the main queue late.
    if (!m_isRecording || !(arrived > m_held))
        return;
    m_audioBands = bands;
    m_audioLevel = level;
    publishBands();
}

void CameraView::show(const ActivityBands::Bands& bands)
{
    // `arrived` is read when show() is called, not when the queued work runs, so late delivery
    // cannot pass old bands off as new.
    platform::MainQueue::async([self = QPointer(this), arrived = now(), bands] {
        if (!self || !self->m_isRecording || !(arrived > self->m_held))
            return;
        self->m_videoBands = bands;
        self->publishBands();
    });
}

void CameraView::publishBands()
{
    if (!m_isRecording || !m_dictation.isReady())
        return;
    double mouth = 0;
    for (const double band : m_videoBands)
        mouth += band;
    // The mean band activity is stretched so that 0.08 or less gives 0 and 0.68 or more gives 1; a
    // mean of 0.38 gives 0.5.
    mouth = std::clamp((mouth / ActivityBands::count - 0.08) / 0.6, 0.0, 1.0);
    ActivityBands::Bands bands;
    double level = 0;
    if (audioOnly()) {
        bands = ActivityBands::groups(m_audioBands);
        level = m_audioLevel;
    } else {
        const ActivityBands::Blend blend = ActivityBands::blend(m_audioBands, m_videoBands);
        bands = blend.bands;
        // Weighs mouth against sound: with an audio share of 0.25, a mouth of 0.8 and a sound
        // level of 0.4 give 0.6 + 0.1 = 0.7.
        level = mouth * (1 - blend.audioShare) + blend.audioShare * m_audioLevel;
    }
    m_dictation.setBands(QList<double>(bands.begin(), bands.end()));
    m_dictation.setLevel(level);
}

void CameraView::settle()
{
    const Dictation::Wake& wake = m_dictation.wake();
    // Either device is enough, but an audio-only source waits for the microphone. Readiness is set
    // first because publishBands() returns early without it; calling it here shows the bands
    // already stored.
    m_dictation.setReady(wake.mic > 0 || (!audioOnly() && wake.camera > 0));
    publishBands();
}

} // namespace veltrin
