// The take switch of the capture view: starting, abandoning and finishing a
// take, the watchdog of a finished take, and the cached lip-reading recogniser.

#include "dictation/CameraView.hpp"

#include "core/Source.hpp"
#include "dictation/Cursor.hpp"
#include "dictation/Dictation.hpp"
#include "dictation/Filming.hpp"
#include "dictation/Surroundings.hpp"
#include "lipreading/Cutting.hpp"
#include "lipreading/MouthMotion.hpp"
#include "lipreading/VideoRecognition.hpp"
#include "lipreading/VideoTake.hpp"
#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/WallClock.hpp"

#include "core/AppEnvironment.hpp"

#include <QPointer>
#include <QThreadPool>

#include <algorithm>
#include <utility>

namespace veltrin {

namespace {

// The cached recogniser and its queue, made at the first use and kept to the
// process's end: takes and warm-ups still running at exit may hold it.
struct Models {
    platform::SerialQueue queue { QStringLiteral("camera.models") };
    std::shared_ptr<VideoRecognition> recognition; // on `queue` only
};

Models& models()
{
    static Models* const cache = new Models;
    return *cache;
}

std::shared_ptr<VideoRecognition> cached()
{
    Models& cache = models();
    return cache.queue.sync([&cache] { return cache.recognition; });
}

VideoRecognition::Clip grey(int crops)
{
    return VideoRecognition::Clip(crops, QByteArray(VideoRecognition::side * VideoRecognition::side, char(128)));
}

int poolPriority(platform::TaskPriority priority)
{
    return priority == platform::TaskPriority::userInitiated ? 1 : 0;
}

// A streaming take that keeps its recogniser alive.
struct Streaming {
    std::shared_ptr<VideoRecognition> recognition;
    VideoTake take;
};

} // namespace

void CameraView::setRecording(bool recording)
{
    if (m_isRecording == recording)
        return;
    m_isRecording = recording;
    Q_EMIT isRecordingChanged();
    const double at = now();
    m_dictation.setRecording(recording);
    if (recording)
        m_surroundings.take();
    m_audioBands = {};
    m_videoBands = ActivityBands::silence;
    m_dictation.setBands(QList<double>(ActivityBands::silence.begin(), ActivityBands::silence.end()));
    m_audioLevel = 0;
    m_dictation.setLevel(0);
    if (!recording)
        m_dictation.setReady(false);
    watch();
    if (recording) {
        m_held = at;
        m_pressedAt = QDateTime::fromMSecsSinceEpoch(platform::WallClock::shared().millisecondsSince1970());
        if (m_dictation.isTesting()) {
            m_front = AppEnvironment::bundleID();
        } else {
            const std::optional<platform::FrontApplication> front = m_world.front();
            m_front = front ? front->id : QString();
        }
        start();
    } else if (!m_cancelling && at - m_held >= shortest) {
        finish();
    } else {
        abandon();
    }
    breathe();
}

void CameraView::cancel()
{
    if (!m_isRecording)
        return;
    m_cancelling = true;
    setRecording(false);
    m_cancelling = false;
}

bool CameraView::reads() const
{
    return !m_cancelling && now() - m_held >= shortest;
}

void CameraView::setProcessing(bool processing)
{
    if (m_isProcessing == processing)
        return;
    m_isProcessing = processing;
    Q_EMIT isProcessingChanged();
}

void CameraView::start()
{
    m_dictation.setAnswer(std::nullopt);
    m_dictation.setCompletion(std::nullopt);
    m_dictation.setReady(false);
    m_dictation.setWake({});
    if (!m_dictation.isTesting())
        m_cursor.hold();
    std::shared_ptr<VideoTake> video = audioOnly() ? nullptr : streamingTake();
    m_frameQueue.async([this, video = std::move(video)] {
        m_tracking.cutting = Cutting();
        m_tracking.video = video;
        m_tracking.offered = 0;
        m_tracking.mouth = MouthMotion();
        m_tracking.last.reset();
        m_tracking.held.reset();
        m_tracking.grid.reset();
        m_tracking.listening = true;
        m_soundQueue.sync([this] {
            m_tracking.forgetSound();
            m_tracking.open(m_audio, m_handOffs);
        });
        m_tracking.recording = true;
    });
}

void CameraView::abandon()
{
    m_cursor.drop();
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

void CameraView::finish()
{
    const double release = now();
    m_dictation.setProcessing(true);
    const int job = m_dictation.advance();
    watchdog(job);
    const bool video = !audioOnly();
    const Dictation::Wake wake = m_dictation.wake();
    // The first device to deliver started the take; the camera counts only
    // when the source uses it.
    const double camera = video ? wake.camera : 0;
    const double first = wake.mic > 0 && camera > 0 ? std::min(wake.mic, camera) : std::max(wake.mic, camera);
    auto handover = std::make_shared<EndOfTake::Handover>(EndOfTake::Handover {
        .job = job,
        .release = release,
        .started = m_held + first,
        .held = m_held,
        .pressedAt = m_pressedAt,
        .wake = wake,
        .mode = video ? QStringLiteral("both") : QStringLiteral("audio"),
        .testing = m_dictation.isTesting(),
        .front = m_front,
        .caret = Caret(m_world.accessibility),
        .dictation = m_dictation,
        .audio = m_audio,
        .surroundings = m_surroundings,
        .formatModel = m_formatModel,
        .heard = false,
        .usable = false,
        .clip = {},
        .take = {},
        .movie = {},
        .offset = 0,
        .pcm = {},
        .reading = {},
    });
    m_frameQueue.async([this, handover, video] {
        m_tracking.recording = false;
        m_tracking.listening = false;
        handover->clip = m_tracking.cutting.finish();
        const int frames = m_tracking.cutting.measuredFrames();
        m_tracking.cutting = Cutting();
        handover->take = std::exchange(m_tracking.video, nullptr);
        handover->movie = std::shared_ptr<Filming>(std::move(m_tracking.filming));
        Tracking::Handover sound = m_soundQueue.sync([this] { return m_tracking.handOver(); });
        handover->offset = offset(handover->movie.get(), sound.runs);
        handover->heard = !sound.audio.isEmpty();
        handover->usable = usable(video, frames, handover->clip.size());
        handover->pcm = std::move(sound.audio);
        handover->reading = std::move(sound.reading);
        // A view gone by then (the program quits) takes its takes with it.
        platform::MainQueue::async([self = QPointer(this), handover] {
            if (self)
                self->m_world.end(std::move(*handover));
        });
    });
}

double CameraView::offset(const Filming* movie, const QList<audioFeed::Run>& runs)
{
    if (!movie || runs.isEmpty())
        return 0;
    return movie->start().seconds() - runs.first().at.seconds();
}

bool CameraView::usable(bool video, int frames, qsizetype crops)
{
    return video && frames >= VideoRecognition::shortest && crops >= VideoRecognition::shortest;
}

void CameraView::watchdog(int job)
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
        dictation.advance();
        dictation.setProcessing(false);
        dictation.setAnswer(Dictation::Answer { job, Dictation::Unanswered {} });
        self->m_world.play(Cue::error);
    });
}

QCoro::Task<bool> CameraView::warmModels(QString directory, platform::TaskPriority priority)
{
    const std::shared_ptr<VideoRecognition> current = cached();
    if (current && current->directory() == directory)
        co_return true;
    platform::Continuation<bool> loaded;
    QThreadPool::globalInstance()->start(
        [loaded, directory]() mutable {
            std::shared_ptr<VideoRecognition> recognition;
            try {
                recognition = std::make_shared<VideoRecognition>(directory);
            } catch (...) {
                loaded.resume(false);
                return;
            }
            try {
                (void)recognition->read(grey(2 * VideoRecognition::shortest));
            } catch (...) {
                // The first take reads all the same.
            }
            Models& cache = models();
            cache.queue.sync([&] { cache.recognition = recognition; });
            QThreadPool::globalInstance()->start(
                [recognition] {
                    recognition->speedUp();
                    for (const int length : VideoRecognition::lengths) {
                        try {
                            (void)recognition->read(grey(length));
                        } catch (...) {
                            // Only a warm-up.
                        }
                    }
                },
                -1);
            loaded.resume(true);
        },
        poolPriority(priority));
    co_return co_await loaded;
}

void CameraView::forgetModels()
{
    Models& cache = models();
    cache.queue.sync([&cache] { cache.recognition = nullptr; });
}

std::shared_ptr<VideoTake> CameraView::streamingTake()
{
    std::shared_ptr<VideoRecognition> recognition = cached();
    if (!recognition)
        return nullptr;
    VideoRecognition& reads = *recognition;
    auto streaming = std::make_shared<Streaming>(Streaming { std::move(recognition), VideoTake(reads) });
    return { streaming, &streaming->take };
}

QCoro::Task<CameraView::Lips> CameraView::seen(QList<QByteArray> clip, std::shared_ptr<VideoTake> take)
{
    if (take) {
        QString text = co_await take->finish(std::move(clip));
        co_return Lips { std::move(text), take->model() };
    }
    const std::shared_ptr<VideoRecognition> recognition = cached();
    if (!recognition)
        co_return Lips {};
    platform::Continuation<QString> read;
    QThreadPool::globalInstance()->start([read, recognition, clip = std::move(clip)]() mutable {
        try {
            read.resume(recognition->read(clip));
        } catch (...) {
            read.resume(QString());
        }
    });
    QString text = co_await read;
    co_return Lips { std::move(text), recognition->id() };
}

} // namespace veltrin
