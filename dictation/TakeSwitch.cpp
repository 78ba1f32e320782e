/*
 * Turns each hotkey change into a cue and a turn of one switch, whose two edges begin and end a
 * take. What is known at the press (wall time, application in front, caret) waits in members until
 * the release, when it is copied into one handover. The capture passes that handover to a
 * callback, which starts the end of the take. Meanwhile a timer tied to the take by its job number
 * gives up on it if processing lasts too long.
 */
#include "dictation/TakeSwitch.hpp"

#include "core/AppEnvironment.hpp"
#include "dictation/Capture.hpp"
#include "dictation/Caret.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/EndOfTake.hpp"
#include "dictation/Hotkey.hpp"
#include "dictation/Surroundings.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/WallClock.hpp"

#include <QPointer>

#include <algorithm>
#include <utility>

namespace veltrin {

TakeSwitch::TakeSwitch(Capture& capture, Dictation& dictation, Surroundings& surroundings, Cursor& cursor,
    EndOfTake& end, Hotkey& hotkey, World world, QObject* parent)
    : QObject(parent)
    , m_capture(capture)
    , m_dictation(dictation)
    , m_surroundings(surroundings)
    , m_cursor(cursor)
    , m_end(end)
    , m_hotkey(hotkey)
    , m_world(std::move(world))
{
    // The hotkey keeps this callback, so it holds a guarded pointer: a change that arrives once
    // the switch is destroyed does nothing.
    m_hotkey.changed = [self = QPointer(this)](Presses::Change change) {
        if (self)
            self->changed(change);
    };
}

TakeSwitch::~TakeSwitch() = default;

// Has to stay on the same clock as Capture::held(), which is subtracted from it.
double TakeSwitch::now()
{
    return std::chrono::duration<double>(platform::ContinuousClock::shared().now()).count();
}

void TakeSwitch::changed(Presses::Change change)
{
    switch (change) {
    case Presses::Change::start:
        m_world.play(Cue::start);
        setRecording(true);
        break;
    case Presses::Change::finish:
        // Asked before the switch goes off, so a take too short to be read ends without the finish
        // cue.
        if (reads())
            m_world.play(Cue::finish);
        setRecording(false);
        break;
    case Presses::Change::cancel:
        m_world.play(Cue::cancel);
        cancel();
        break;
    case Presses::Change::lock:
        m_world.play(Cue::lock);
        break;
    }
    m_dictation.setLocked(m_hotkey.isLocked());
}

void TakeSwitch::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
    // Read before the calls below, so the time they take is not counted into the hold.
    const double at = now();
    m_dictation.setRecording(recording);
    if (recording)
        m_surroundings.take();
    m_capture.record(recording, at);
    if (recording) {
        m_pressedAt = QDateTime::fromMSecsSinceEpoch(platform::WallClock::shared().millisecondsSince1970());
        std::optional<platform::FrontApplication> front;
        // In the live test this program itself stands as the application in front: the desktop is
        // not asked and the caret is given no application.
        if (m_dictation.isTesting()) {
            m_front = AppEnvironment::bundleID();
            m_terminal = false;
            m_unknown = false;
            m_caret.emplace(m_world.accessibility);
        } else {
            front = m_world.front();
            m_front = front ? front->id : QString();
            m_terminal = front && front->terminal;
            m_unknown = !front || front->id.isEmpty() || front->unlisted;
            m_caret.emplace(m_world.accessibility, front);
        }
        start(std::move(front));
    } else if (!m_cancelling && at - m_capture.held() >= shortest) {
        // held() is a point in time, not a length: held at 10.0 and released at 10.15, the take
        // lasted 0.15 s, under 0.2, and is dropped; released at 10.25 it is finished.
        finish();
    } else {
        m_cursor.drop();
        m_capture.abandon();
    }
    m_capture.breathe();
}

void TakeSwitch::cancel()
{
    if (!m_isRecording)
        return;
    // Sends setRecording() down its abandoning branch however long the take was held; cleared
    // right after, so the next release is judged by its length again.
    m_cancelling = true;
    setRecording(false);
    m_cancelling = false;
}

bool TakeSwitch::reads() const
{
    return !m_cancelling && now() - m_capture.held() >= shortest;
}

void TakeSwitch::start(std::optional<platform::FrontApplication> front)
{
    // The previous take's answer, completion and wake times go before the capture opens, so none
    // of them can pass for the new take's.
    m_dictation.setAnswer(std::nullopt);
    m_dictation.setCompletion(std::nullopt);
    m_dictation.setReady(false);
    m_dictation.setWake({});
    if (!m_dictation.isTesting())
        m_cursor.hold(std::move(front));
    m_capture.open();
}

void TakeSwitch::finish()
{
    const double release = now();
    m_dictation.setProcessing(true);
    const int job = m_dictation.advance();
    watchdog(job);
    const bool video = !m_capture.audioOnly();
    const Dictation::Wake wake = m_dictation.wake();
    // The first device to deliver started the take; the camera counts only
    // when the source uses it.
    const double camera = video ? wake.camera : 0;
    // The smaller time is used only when both are set, since a zero would win otherwise: mic 0.3
    // and camera 0.12 give 0.12, mic 0.3 and camera 0 give 0.3.
    const double first = wake.mic > 0 && camera > 0 ? std::min(wake.mic, camera) : std::max(wake.mic, camera);
    const double held = m_capture.held();
    m_capture.handOver(
        EndOfTake::Handover {
            .job = job,
            .release = release,
            .started = held + first,
            .held = held,
            .pressedAt = m_pressedAt,
            .wake = wake,
            .mode = video ? EndOfTake::Mode::both : EndOfTake::Mode::audio,
            .testing = m_dictation.isTesting(),
            .front = m_front,
            .terminal = m_terminal,
            .unknown = m_unknown,
            .caret = m_caret ? *m_caret : Caret(m_world.accessibility),
            .heard = false,
            .usable = false,
            .clip = {},
            .take = {},
            .movie = {},
            .offset = 0,
            .pcm = {},
            .reading = {},
            .ending = m_end.ending(),
            .unheard = {},
        },
        video, [self = QPointer(this)](EndOfTake::Handover handover) {
            if (self)
                (void)self->m_end.start(std::move(handover));
        });
}

void TakeSwitch::watchdog(int job)
{
    platform::spawn([self = QPointer(this), job](std::stop_token) -> QCoro::Task<> {
        try {
            co_await platform::ContinuousClock::shared().sleep(patience, {});
        } catch (const platform::CancellationError&) {
            // A cancelled sleep counts as slept.
        }
        if (!self)
            co_return;
        Dictation& dictation = self->m_dictation;
        if (dictation.job() != job || !dictation.isProcessing())
            co_return;
        // The job number moves on first, so late results of this take no longer match it; the
        // answer below still carries the number of the take given up.
        dictation.advance();
        dictation.setProcessing(false);
        dictation.setAnswer(Dictation::Answer { job, Dictation::Unanswered {} });
        self->m_world.play(Cue::error);
    });
}

} // namespace veltrin
