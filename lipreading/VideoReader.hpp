#pragma once
// The lip-reading recogniser every take reads with: one loaded and warmed
// `VideoRecognition`, kept until another folder replaces it or it is
// forgotten. The composition root makes one for the run and hands it to the
// lip-reading model holder (which opens models into it), to the capture
// (whose takes stream to it) and to the end of a take (which reads with it).
//
// - Any thread. The cached recogniser is touched only on the queue
//   "camera.models"; loading and warming run on the global thread pool.
// - A warm-up, a streaming take or a read still running keeps what it uses
//   alive, even past the reader itself.
// - Nothing throws: a folder that cannot be opened answers false, a failing
//   read is an empty text.

#include "platform/concurrency/TaskPriority.hpp"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QList>
#include <QString>

#include <memory>

namespace veltrin {

class VideoRecognition;
class VideoTake;

class VideoReader {
public:
    // The lip-reading text of a take and the id of the model that read it.
    struct Lips {
        QString text;
        QString model;
        bool operator==(const Lips&) const = default;
    };

    VideoReader();
    virtual ~VideoReader();
    VideoReader(const VideoReader&) = delete;
    VideoReader& operator=(const VideoReader&) = delete;

    // Makes the model in `directory` the cached recogniser: true when it is
    // loaded (at once when it already is); false when it cannot be opened,
    // and the cache keeps what it had. The faster encoder and every window
    // length are warmed afterwards in the background. Virtual, as are
    // forget(), so that the holder's tests can stand in for the loading.
    virtual QCoro::Task<bool> warm(
        QString directory, platform::TaskPriority priority = platform::TaskPriority::userInitiated);
    // Drops the cached recogniser; takes already running keep theirs.
    virtual void forget();
    // A streaming take on the cached recogniser, which it keeps alive; none
    // without one.
    [[nodiscard]] std::shared_ptr<VideoTake> streamingTake();
    // The text of a finished take's crops: through its streaming take when it
    // has one, else in one read on the cached recogniser ("" and "" without
    // one or when the read fails).
    QCoro::Task<Lips> read(QList<QByteArray> clip, std::shared_ptr<VideoTake> take);

private:
    struct Cache;

    [[nodiscard]] std::shared_ptr<VideoRecognition> cached() const;

    std::shared_ptr<Cache> m_cache;
};

} // namespace veltrin
