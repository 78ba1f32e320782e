/*
 * Holds one loaded recogniser for all takes and replaces it from the thread pool. The cache is a
 * shared object that loading tasks copy, and its pointer is read and written only on the serial
 * queue. Callers copy that pointer and work outside the queue, so `warm` and `forget` can change
 * the cache while earlier reads finish on the recogniser they began with.
 */
#include "lipreading/VideoReader.hpp"

#include "lipreading/VideoRecognition.hpp"
#include "lipreading/VideoTake.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/SerialQueue.hpp"

#include <QThreadPool>

#include <utility>

namespace veltrin {

// Shared with the warm-ups on the pool, which may end after the reader.
struct VideoReader::Cache {
    platform::SerialQueue queue { QStringLiteral("camera.models") };
    std::shared_ptr<VideoRecognition> recognition; // on `queue` only
};

namespace {

VideoRecognition::Clip grey(int crops)
{
    return VideoRecognition::Clip(crops, QByteArray(VideoRecognition::side * VideoRecognition::side, char(128)));
}

// The pool starts higher numbers first. User-initiated loads get 1, others 0, and the background
// warm-up below uses -1 to wait behind both.
int poolPriority(platform::TaskPriority priority)
{
    return priority == platform::TaskPriority::userInitiated ? 1 : 0;
}

// A streaming take that keeps its recogniser alive.
struct Streaming {
    // Declared ahead of `take` so that it is destroyed after it.
    std::shared_ptr<VideoRecognition> recognition;
    VideoTake take;
};

} // namespace

VideoReader::VideoReader()
    : m_cache(std::make_shared<Cache>())
{
}

VideoReader::~VideoReader() = default;

std::shared_ptr<VideoRecognition> VideoReader::cached() const
{
    Cache& cache = *m_cache;
    return cache.queue.sync([&cache] { return cache.recognition; });
}

QCoro::Task<bool> VideoReader::warm(QString directory, platform::TaskPriority priority)
{
    const std::shared_ptr<VideoRecognition> current = cached();
    // Compares the path text: another spelling of the same folder loads again.
    if (current && current->directory() == directory)
        co_return true;
    platform::Continuation<bool> loaded;
    QThreadPool::globalInstance()->start(
        [loaded, directory, cache = m_cache]() mutable {
            std::shared_ptr<VideoRecognition> recognition;
            try {
                recognition = std::make_shared<VideoRecognition>(directory);
            } catch (...) {
                loaded.resume(false);
                return;
            }
            // Runs before the recogniser is published, so no take waits behind it. A failure still
            // counts as loaded.
            try {
                (void)recognition->read(grey(2 * VideoRecognition::shortest));
            } catch (...) {
                // The first take reads all the same.
            }
            // Published before `loaded` resumes, so a caller told true can find it in the cache.
            cache->queue.sync([&] { cache->recognition = recognition; });
            QThreadPool::globalInstance()->start(
                [recognition] {
                    // Should the faster encoder fail to load, the reads below still warm the
                    // processor one. Each length is a separate read, so a take's read can get in
                    // between.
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

void VideoReader::forget()
{
    Cache& cache = *m_cache;
    cache.queue.sync([&cache] { cache.recognition = nullptr; });
}

std::shared_ptr<VideoTake> VideoReader::streamingTake()
{
    std::shared_ptr<VideoRecognition> recognition = cached();
    if (!recognition)
        return nullptr;
    // Bound before the move below empties `recognition`; the object itself stays where it is.
    VideoRecognition& reads = *recognition;
    auto streaming = std::make_shared<Streaming>(Streaming { std::move(recognition), VideoTake(reads) });
    // The returned pointer points at the take but shares ownership of the whole `Streaming`,
    // recogniser included.
    return { streaming, &streaming->take };
}

QCoro::Task<VideoReader::Lips> VideoReader::read(QList<QByteArray> clip, std::shared_ptr<VideoTake> take)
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
            // Both branches must resume, or the coroutine waiting on `read` would hang.
            read.resume(QString());
        }
    });
    QString text = co_await read;
    co_return Lips { std::move(text), recognition->id() };
}

} // namespace veltrin
