#pragma once
// Plays one WAV held in memory, from the start, through a sound sink.
//
// - The WAV is parsed by GStreamer's WAV reader; the sink is the desktop's
//   audio output unless another is given (tests hand in an appsink).
// - play() starts playback; while the sound plays or after it ended, it
//   restarts it from the beginning (a flushing seek to 0) instead of playing
//   a second copy. prepare() gets the pipeline ready so the first play() starts
//   at once.
// - A WAV that cannot be read makes the player fail to prepare: isValid()
//   turns false after prepare() or play(), and nothing sounds.
// - Main thread (or any one thread at a time); never blocks longer than a
//   state change of the pipeline.

#include <QByteArray>

#include <functional>
#include <memory>

extern "C" {
typedef struct _GstElement GstElement;
}

namespace veltrin::platform {

class SoundPlayer {
public:
    // Makes the sink element, a new (floating) reference each call.
    using MakeSink = std::function<GstElement*()>;

    explicit SoundPlayer(QByteArray wav);
    SoundPlayer(QByteArray wav, MakeSink makeSink);
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    [[nodiscard]] bool prepare();
    void play();
    [[nodiscard]] bool isValid() const { return m_valid; }

private:
    struct Pipeline;
    bool build();

    QByteArray m_wav;
    MakeSink m_makeSink;
    std::unique_ptr<Pipeline> m_pipeline;
    bool m_valid = true;
};

} // namespace veltrin::platform
