/*
 * Captures audio as samples a test can inspect, and builds WAV input to play. hearingSink() makes
 * an appsink whose callbacks append to a Heard and count stream ends. They run on GStreamer's
 * streaming threads, so the Heard is touched under its mutex.
 */
#include "tests/support/HearingSink.hpp"

#include <QtEndian>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

namespace veltrin::testing {

GstElement* hearingSink(Heard& heard, bool sync)
{
    GstElement* sink = gst_element_factory_make("appsink", nullptr);
    GstCaps* caps = gst_caps_from_string("audio/x-raw,format=S16LE,rate=48000,channels=1,layout=interleaved");
    // The caps fix the format, which lets the callback read the bytes as qint16. With sync on,
    // samples arrive at clock pace, otherwise as fast as they are produced.
    g_object_set(sink, "caps", caps, "sync", sync ? TRUE : FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks {};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer data) {
        auto& heard = *static_cast<Heard*>(data);
        GstSample* sample = gst_app_sink_pull_sample(appsink);
        GstMapInfo map;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            const std::lock_guard lock(heard.mutex);
            const auto* first = reinterpret_cast<const qint16*>(map.data);
            // map.size is in bytes: 960 bytes are 480 samples, or 10 ms.
            heard.samples.insert(heard.samples.end(), first, first + map.size / 2);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    callbacks.eos = [](GstAppSink*, gpointer data) {
        auto& heard = *static_cast<Heard*>(data);
        const std::lock_guard lock(heard.mutex);
        ++heard.ends;
    };
    // The sink keeps a bare pointer to heard, which must therefore outlive it.
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, &heard, nullptr);
    const std::lock_guard lock(heard.mutex);
    ++heard.sinks;
    return sink;
}

QByteArray monoWav(const std::vector<qint16>& samples)
{
    QByteArray wav;
    const auto put = [&](quint32 value, int bytes) {
        char out[4];
        // Low bytes come first, so appending only two of the four keeps any value below 65536
        // intact.
        qToLittleEndian(value, out);
        wav.append(out, bytes);
    };
    const auto bytes = 2 * quint32(samples.size());
    wav += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: three samples make 6 data bytes, a size of
    // 42 and a file of 50.
    put(36 + bytes, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2); // PCM
    put(1, 2); // one channel
    put(48000, 4);
    put(96000, 4); // bytes a second
    put(2, 2); // bytes a frame
    put(16, 2); // bits a sample
    wav += "data";
    put(bytes, 4);
    for (const qint16 sample : samples)
        put(quint16(sample), 2);
    return wav;
}

} // namespace veltrin::testing
