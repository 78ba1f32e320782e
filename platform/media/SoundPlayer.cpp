/*
 * Plays WAV bytes from memory through a fixed chain: stream source, WAV parser, converter,
 * resampler, sink. play() relies on build() to create the chain once and on prepare() to preroll
 * it, so calling prepare() beforehand just moves that wait earlier. m_valid carries the outcome
 * between them, and a failure is final because build() returns it on later calls instead of trying
 * again.
 */
#include "platform/media/SoundPlayer.hpp"

#include "platform/media/Gst.hpp"

#include <gio/gio.h>

namespace veltrin::platform {

namespace {

// Limits how long prepare() waits for the preroll; running out of time yields ASYNC, which is not
// treated as a failure.
constexpr GstClockTime stateTimeout = 2 * GST_SECOND;

} // namespace

struct SoundPlayer::Pipeline {
    GstElement* pipeline = nullptr; // ours

    ~Pipeline()
    {
        // The pipeline must reach NULL before its last reference is dropped, which also stops its
        // streaming threads from reading the WAV.
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_object_unref(pipeline);
        }
    }

    [[nodiscard]] bool failed() const
    {
        const gst::Object<GstBus> bus(gst_element_get_bus(pipeline));
        bool failed = false;
        while (GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
            failed = true;
            gst_message_unref(message);
        }
        return failed;
    }
};

SoundPlayer::SoundPlayer(QByteArray wav)
    : SoundPlayer(std::move(wav), [] { return gst_element_factory_make("autoaudiosink", nullptr); })
{
}

SoundPlayer::SoundPlayer(QByteArray wav, MakeSink makeSink)
    : m_wav(std::move(wav))
    , m_makeSink(std::move(makeSink))
{
    gst::initialise();
}

// Defined here because unique_ptr needs the complete Pipeline type. Members go in reverse order of
// declaration, so the pipeline is torn down before m_wav, whose bytes its stream reads.
SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::build()
{
    if (m_pipeline)
        return m_valid;
    // Set before the elements are made, so a failed attempt also counts as built and is not
    // repeated.
    m_pipeline = std::make_unique<Pipeline>();
    GstElement* pipeline = gst_pipeline_new(nullptr);
    gst_object_ref_sink(pipeline);
    m_pipeline->pipeline = pipeline;
    GstElement* source = gst_element_factory_make("giostreamsrc", nullptr);
    GstElement* parse = gst_element_factory_make("wavparse", nullptr);
    GstElement* convert = gst_element_factory_make("audioconvert", nullptr);
    GstElement* resample = gst_element_factory_make("audioresample", nullptr);
    GstElement* sink = m_makeSink ? m_makeSink() : nullptr;
    if (!source || !parse || !convert || !resample || !sink) {
        for (GstElement* element : { source, parse, convert, resample, sink }) {
            if (element)
                gst_object_unref(gst_object_ref_sink(element));
        }
        m_valid = false;
        return false;
    }
    // The stream reads the bytes in place; the player keeps them for its life.
    GInputStream* stream = g_memory_input_stream_new_from_data(m_wav.constData(), m_wav.size(), nullptr);
    g_object_set(source, "stream", stream, nullptr);
    // The source holds its own reference to the stream, so ours can go.
    g_object_unref(stream);
    // The bin takes over the floating references, so the elements are no longer released one by
    // one. They must share a parent before they are linked.
    gst_bin_add_many(GST_BIN(pipeline), source, parse, convert, resample, sink, nullptr);
    m_valid = gst_element_link_many(source, parse, convert, resample, sink, nullptr);
    return m_valid;
}

bool SoundPlayer::prepare()
{
    if (!build())
        return false;
    GstElement* pipeline = m_pipeline->pipeline;
    // Reaching PAUSED makes the parser read the header and the sink receive a first buffer, so
    // unreadable data shows up here, as a failed state change or as an error on the bus.
    if (gst_element_set_state(pipeline, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE
        || gst_element_get_state(pipeline, nullptr, nullptr, stateTimeout) == GST_STATE_CHANGE_FAILURE
        || m_pipeline->failed()) {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        m_valid = false;
    }
    return m_valid;
}

void SoundPlayer::play()
{
    if (!build())
        return;
    GstElement* pipeline = m_pipeline->pipeline;
    GstState state = GST_STATE_NULL;
    // A timeout of 0 polls without waiting. The value is not refreshed after prepare(): a first
    // play() reads NULL, prerolls and skips the seek, being at 0 already. After an earlier
    // prepare() it reads PAUSED and seeks to 0, which is harmless.
    gst_element_get_state(pipeline, &state, nullptr, 0);
    if (state < GST_STATE_PAUSED && !prepare())
        return;
    if (state >= GST_STATE_PAUSED) {
        // Playing, or ended: start again from the first sample.
        gst_element_seek_simple(
            pipeline, GST_FORMAT_TIME, GstSeekFlags(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE), 0);
    }
    if (gst_element_set_state(pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        m_valid = false;
}

} // namespace veltrin::platform
