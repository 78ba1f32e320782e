#pragma once
// Plays one sound file (any format GStreamer decodes) from the start through
// a sound sink, and finds the files of the desktop's sound theme.
//
// - The sink is the desktop's audio output unless another is given (tests
//   hand in an appsink).
// - play() while the sound plays or after it ended starts it again from the
//   beginning instead of playing a second copy.
// - An empty path, a missing file or one that does not decode plays nothing:
//   isValid() turns false and play() returns at once.
// - Main thread (or any one thread at a time).

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

extern "C" {
typedef struct _GstElement GstElement;
}

namespace veltrin::platform {

class SoundFile {
public:
    using MakeSink = std::function<GstElement*()>;

    explicit SoundFile(QString path);
    SoundFile(QString path, MakeSink makeSink);
    ~SoundFile();
    SoundFile(const SoundFile&) = delete;
    SoundFile& operator=(const SoundFile&) = delete;

    void play();
    [[nodiscard]] bool isValid() const { return m_valid; }
    [[nodiscard]] const QString& path() const { return m_path; }

    // The file of the sound-theme event `event` ("complete", …) in the
    // "freedesktop" theme under the data folders (XDG_DATA_DIRS when empty);
    // empty when no folder has it.
    [[nodiscard]] static QString themed(const QString& event, QStringList dataFolders = {});

private:
    struct Pipeline;

    QString m_path;
    MakeSink m_makeSink;
    std::unique_ptr<Pipeline> m_pipeline;
    bool m_valid;
};

} // namespace veltrin::platform
