#pragma once
// What a sound player under test plays into, in place of the sound server:
// an appsink taking 48 kHz mono 16-bit sound that keeps every sample it gets
// and counts the ends of stream; and the 48 kHz mono 16-bit WAV of samples,
// for the player to play. The sink calls back on GStreamer's threads: read
// and reset `Heard` under its mutex, and let it outlive the pipeline.

#include <QByteArray>

#include <mutex>
#include <vector>

extern "C" {
typedef struct _GstElement GstElement;
}

namespace veltrin::testing {

struct Heard {
    std::mutex mutex;
    std::vector<qint16> samples;
    int ends = 0;
    int sinks = 0; // sinks made for it

    [[nodiscard]] std::size_t count()
    {
        const std::lock_guard lock(mutex);
        return samples.size();
    }
    [[nodiscard]] int ended()
    {
        const std::lock_guard lock(mutex);
        return ends;
    }
};

// A new appsink (a floating reference, for the player to take); `sync`:
// whether it plays at the clock's pace.
[[nodiscard]] GstElement* hearingSink(Heard& heard, bool sync);

[[nodiscard]] QByteArray monoWav(const std::vector<qint16>& samples);

} // namespace veltrin::testing
