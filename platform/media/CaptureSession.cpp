/*
 * Runs a GStreamer pipeline from one capture device to an appsink and passes what arrives to
 * callbacks on the caller's Executor. addInput creates the source; startRunning builds the chain
 * for the chosen format, or reuses it, and starts it; stopRunning halts it but keeps it built. The
 * appsink callbacks run on a streaming thread and meet the session only in Output, a shared block
 * guarded by a mutex. Camera frames pass through a mailbox where a newer frame replaces a waiting
 * one, while each sound buffer is queued. Errors are collected from the bus when startRunning or
 * isRunning looks.
 */
#include "platform/media/CaptureSession.hpp"

#include "platform/media/Gst.hpp"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>

#include <mutex>
#include <time.h>

namespace veltrin::platform {

namespace {

// Longest wait for a start to settle. Running out of time is not itself marked as a failure;
// isRunning stays false until the pipeline does reach PLAYING.
constexpr GstClockTime startTimeout = 5 * GST_SECOND;

// GStreamer's converters return a number for an unknown value too, so unknown is tested apart and
// becomes an empty optional.
std::optional<int> iso(guint code, bool known)
{
    return known ? std::optional<int>(int(code)) : std::nullopt;
}

Colorimetry colorimetryOf(const GstVideoInfo& info)
{
    const GstVideoColorimetry& c = info.colorimetry;
    return {
        iso(gst_video_color_primaries_to_iso(c.primaries), c.primaries != GST_VIDEO_COLOR_PRIMARIES_UNKNOWN),
        iso(gst_video_transfer_function_to_iso(c.transfer), c.transfer != GST_VIDEO_TRANSFER_UNKNOWN),
        iso(gst_video_color_matrix_to_iso(c.matrix), c.matrix != GST_VIDEO_COLOR_MATRIX_UNKNOWN),
    };
}

MediaTime stamp(GstBuffer* buffer)
{
    // A buffer without a timestamp gets the moment it is handled here, read from the monotonic
    // clock.
    const GstClockTime pts = GST_BUFFER_PTS(buffer);
    // With base time 0 a running time is a time of the capture clock itself.
    return GST_CLOCK_TIME_IS_VALID(pts) ? MediaTime::fromNanoseconds(gint64(pts)) : CaptureSession::clockNow();
}

// A mapped camera buffer, kept alive by the frames that point into it.
struct MappedFrame {
    GstSample* sample = nullptr; // ours
    GstVideoFrame frame {};
    bool mapped = false;
    // Runs when the last holder lets go. It also runs after a failed map, where just the sample is
    // given back, so onFrame can simply return in that case.
    ~MappedFrame()
    {
        if (mapped)
            gst_video_frame_unmap(&frame);
        gst_sample_unref(sample);
    }
};

// The reference returned is floating; gst_bin_add takes it over when startRunning adds the
// element.
GstElement* make(const char* factory)
{
    GstElement* element = gst_element_factory_make(factory, nullptr);
    if (!element)
        throw std::runtime_error(std::string("the GStreamer element ") + factory + " is not installed");
    return element;
}

} // namespace

// Held through shared_ptr by the session, the appsink and the posted tasks, so a task that runs
// after the session is gone still finds valid memory, with its callbacks emptied.
struct CaptureSession::Output {
    std::mutex mutex;
    Executor* queue = nullptr; // guarded by mutex
    std::function<void(CameraFrame)> frames; // guarded by mutex
    std::function<void(SoundBuffer)> sound; // guarded by mutex
    std::optional<CameraFrame> waiting; // guarded by mutex: the one-slot mailbox
    bool scheduled = false; // guarded by mutex: a drain of the mailbox is posted

    // At most one drain is pending. If frames 1, 2 and 3 arrive before the queue gets to it, frame
    // 1 posts the drain, 2 and 3 replace the waiting frame, and 3 alone is delivered. A slow
    // receiver thus skips frames instead of falling behind. The Executor must not run the task
    // inside post, because drain locks the same mutex.
    void offer(const std::shared_ptr<Output>& self, CameraFrame frame)
    {
        const std::lock_guard lock(mutex);
        if (!queue || !frames)
            return;
        waiting = std::move(frame);
        if (scheduled)
            return;
        scheduled = true;
        queue->post([self] { self->drain(); });
    }

    void drain()
    {
        std::function<void(CameraFrame)> deliver;
        std::optional<CameraFrame> frame;
        {
            const std::lock_guard lock(mutex);
            // Cleared under the same lock that empties the mailbox, so a frame offered right
            // afterwards posts a new drain and is not left lying.
            scheduled = false;
            frame.swap(waiting);
            deliver = frames;
        }
        // Called without the lock, so the callback may take its time or set a new output without
        // blocking the streaming thread or itself.
        if (frame && deliver)
            deliver(std::move(*frame));
    }

    // Unlike camera frames, sound must have no gaps, so each buffer gets its own task and none
    // replaces another.
    void hear(const std::shared_ptr<Output>& self, SoundBuffer buffer)
    {
        const std::lock_guard lock(mutex);
        if (!queue || !sound)
            return;
        // One streaming thread posts, so the queue sees capture order.
        queue->post([self, buffer = std::move(buffer)]() mutable {
            std::function<void(SoundBuffer)> deliver;
            {
                const std::lock_guard lock(self->mutex);
                // Read when the task runs, not when it was posted: buffers still queued go to the
                // newest callback, or nowhere once the session has cleared it.
                deliver = self->sound;
            }
            if (deliver)
                deliver(std::move(buffer));
        });
    }

    static GstFlowReturn onFrame(GstAppSink* sink, gpointer data)
    {
        const auto& self = *static_cast<std::shared_ptr<Output>*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        // No sample comes when the stream has ended or is stopping. Returning OK here and below
        // drops one frame without making the pipeline fail.
        if (!sample)
            return GST_FLOW_OK;
        GstVideoInfo info;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        if (!buffer || !gst_video_info_from_caps(&info, gst_sample_get_caps(sample))) {
            gst_sample_unref(sample);
            return GST_FLOW_OK;
        }
        auto mapped = std::make_shared<MappedFrame>();
        // From here on the MappedFrame owns the sample; the earlier exit had to release it by
        // hand.
        mapped->sample = sample;
        mapped->mapped = gst_video_frame_map(&mapped->frame, &info, buffer, GST_MAP_READ);
        if (!mapped->mapped)
            return GST_FLOW_OK;
        GstVideoFrame& f = mapped->frame;
        // No pixels are copied: the frame points into the mapped buffer and carries `mapped` to
        // keep it alive. The stride is passed along because rows may be padded beyond width × 4
        // bytes.
        BgraFrame frame(GST_VIDEO_FRAME_WIDTH(&f), GST_VIDEO_FRAME_HEIGHT(&f), GST_VIDEO_FRAME_PLANE_STRIDE(&f, 0),
            static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&f, 0)), mapped, colorimetryOf(info));
        self->offer(self, CameraFrame { std::move(frame), stamp(buffer) });
        return GST_FLOW_OK;
    }

    static GstFlowReturn onSound(GstAppSink* sink, gpointer data)
    {
        const auto& self = *static_cast<std::shared_ptr<Output>*>(data);
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample)
            return GST_FLOW_OK;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        // Starts with both flags set. A missing or empty buffer clears hasData and a failed map
        // clears reached; either way the buffer is still sent on, without bytes, so the receiver
        // learns of it.
        SoundBuffer sound { true, true, {}, buffer ? stamp(buffer) : clockNow() };
        if (!buffer || gst_buffer_n_memory(buffer) == 0) {
            sound.hasData = false;
        } else {
            GstMapInfo map;
            if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                // This constructor copies the bytes, so the sample can be released before the task
                // runs.
                sound.bytes = QByteArray(reinterpret_cast<const char*>(map.data), qsizetype(map.size));
                gst_buffer_unmap(buffer, &map);
            } else {
                sound.reached = false;
            }
        }
        gst_sample_unref(sample);
        self->hear(self, std::move(sound));
        return GST_FLOW_OK;
    }
};

struct CaptureSession::Pipeline {
    GstElement* pipeline = nullptr; // ours
    // Our own reference lets the source outlive a pipeline, so a changed format can rebuild the
    // chain around the same source.
    GstElement* source = nullptr; // ours (also held by the pipeline while built)
    bool built = false;
    bool failed = false; // an error since the last start
    bool waited = true; // the last start waited for the first data
    std::optional<CaptureFormat> builtFormat;
    int builtRate = 0;

    ~Pipeline()
    {
        tearDown();
        gst_object_unref(source);
    }

    void tearDown()
    {
        if (!pipeline)
            return;
        // Going to NULL stops the streaming threads and closes the device, which must happen
        // before elements are removed or freed. The source is then taken out of the bin, or the
        // bin would keep it as its child and it could not join the next pipeline.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_bin_remove(GST_BIN(pipeline), source);
        gst_object_unref(pipeline);
        pipeline = nullptr;
        built = false;
    }

    // PLAYING; or, when the start did not wait, on its way there (its
    // source waits for its first data).
    [[nodiscard]] bool playing() const
    {
        GstState state = GST_STATE_NULL;
        GstState pending = GST_STATE_VOID_PENDING;
        // With a timeout of 0 this reports the present states and does not block.
        gst_element_get_state(pipeline, &state, &pending, 0);
        return state == GST_STATE_PLAYING || (!waited && state == GST_STATE_PAUSED && pending == GST_STATE_PLAYING);
    }

    // Takes every error the pipeline posted since the last look.
    void readErrors()
    {
        if (!pipeline)
            return;
        const gst::Object<GstBus> bus(gst_element_get_bus(pipeline));
        // Popping with a filter also discards the other messages in front, so the bus does not
        // fill up. `failed` stays set until the next start clears it.
        while (GstMessage* message = gst_bus_pop_filtered(bus.get(), GST_MESSAGE_ERROR)) {
            failed = true;
            gst_message_unref(message);
        }
    }
};

CaptureSession::CaptureSession(CaptureKind kind)
    : m_kind(kind)
    , m_output(std::make_shared<Output>())
{
    gst::initialise();
}

CaptureSession::~CaptureSession()
{
    {
        // Tasks already queued find no callback after this and deliver nothing; one that has
        // already copied its callback still finishes the call. Emptying the mailbox also releases
        // the camera buffer held there.
        const std::lock_guard lock(m_output->mutex);
        m_output->frames = nullptr;
        m_output->sound = nullptr;
        m_output->waiting.reset();
    }
    // Done outside the lock: stopping waits for the streaming thread, which may itself be waiting
    // for this mutex in offer or hear.
    m_pipeline.reset();
}

std::optional<QString> CaptureSession::input() const
{
    if (!m_pipeline || !m_device)
        return std::nullopt;
    return m_device->id;
}

void CaptureSession::removeInputs()
{
    m_pipeline.reset();
    m_device.reset();
}

bool CaptureSession::addInput(const CaptureDevice& device)
{
    // The old input goes first, so a false return leaves the session with no input at all.
    removeInputs();
    if (!device.handle)
        return false;
    GstElement* source = gst_device_create_element(static_cast<GstDevice*>(device.handle.get()), nullptr);
    if (!source)
        return false;
    // Turns the floating reference into one of our own, which Pipeline's destructor gives back.
    gst_object_ref_sink(source);
    m_pipeline = std::make_unique<Pipeline>();
    m_pipeline->source = source;
    m_device = device;
    return true;
}

void CaptureSession::setFormat(std::optional<CaptureFormat> format, int rate)
{
    // Stored only; a running pipeline keeps its format until the next startRunning notices the
    // difference and rebuilds.
    m_format = std::move(format);
    m_rate = rate;
}

void CaptureSession::setFrameOutput(Executor& queue, std::function<void(CameraFrame)> output)
{
    const std::lock_guard lock(m_output->mutex);
    // Both outputs share this one pointer, so the queue set last serves frames and sound alike. It
    // is not owned and must outlive the capture.
    m_output->queue = &queue;
    m_output->frames = std::move(output);
}

void CaptureSession::setSoundOutput(Executor& queue, std::function<void(SoundBuffer)> output)
{
    const std::lock_guard lock(m_output->mutex);
    m_output->queue = &queue;
    m_output->sound = std::move(output);
}

namespace {

GstCaps* cameraCaps(const CaptureFormat& format, int rate)
{
    const bool jpeg = format.encoding == CaptureFormat::Encoding::jpeg;
    GstCaps* caps = gst_caps_new_simple(jpeg ? "image/jpeg" : "video/x-raw", "width", G_TYPE_INT, format.width,
        "height", G_TYPE_INT, format.height, "framerate", GST_TYPE_FRACTION, rate, 1, nullptr);
    // With no pixel format given, the field is left out and the source may settle on any raw
    // format.
    if (!jpeg && !format.pixelFormat.isEmpty())
        gst_caps_set_simple(caps, "format", G_TYPE_STRING, format.pixelFormat.toUtf8().constData(), nullptr);
    return caps;
}

bool offersRaw(const CaptureDevice& device)
{
    // An empty list means nothing is known, and raw is assumed. This matters when no format was
    // chosen: a device that lists only JPEG gets a decoder, one that lists nothing does not.
    if (device.formats.isEmpty())
        return true;
    for (const CaptureFormat& format : device.formats) {
        if (format.encoding == CaptureFormat::Encoding::raw)
            return true;
    }
    return false;
}

} // namespace

void CaptureSession::startRunning()
{
    if (!m_pipeline || !m_device)
        return;
    Pipeline& p = *m_pipeline;
    // Format and rate are fixed in the chain's caps, so a change needs a new chain; otherwise the
    // built one is started again.
    if (p.built && (p.builtFormat != m_format || p.builtRate != m_rate))
        p.tearDown();
    if (!p.built) {
        p.pipeline = gst_pipeline_new(nullptr);
        gst_object_ref_sink(p.pipeline);
        gst_bin_add(GST_BIN(p.pipeline), p.source);
        GstElement* sink = make("appsink");
        // Without sync, samples are handed over as they arrive instead of being held until their
        // clock time.
        g_object_set(sink, "sync", FALSE, "emit-signals", FALSE, nullptr);
        GstAppSinkCallbacks callbacks {};
        std::vector<GstElement*> chain { p.source };
        if (m_kind == CaptureKind::camera) {
            const bool jpeg = m_format ? m_format->encoding == CaptureFormat::Encoding::jpeg : !offersRaw(*m_device);
            if (m_format) {
                GstElement* filter = make("capsfilter");
                const gst::Caps caps(cameraCaps(*m_format, m_rate));
                g_object_set(filter, "caps", caps.get(), nullptr);
                chain.push_back(filter);
            }
            if (jpeg)
                chain.push_back(make("jpegdec"));
            chain.push_back(make("videoconvert"));
            const gst::Caps bgra(gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "BGRA", nullptr));
            // One buffer with dropping keeps the newest frame, so a slow callback does not hold up
            // the camera. The sound branch sets no such limit.
            g_object_set(sink, "caps", bgra.get(), "max-buffers", 1u, "drop", TRUE, nullptr);
            callbacks.new_sample = &Output::onFrame;
        } else {
            chain.push_back(make("audioconvert"));
            chain.push_back(make("audioresample"));
            // Mono 16-bit samples at 24000 a second, so one second is 48000 bytes.
            const gst::Caps pcm(gst_caps_new_simple("audio/x-raw", "format", G_TYPE_STRING, "S16LE", "rate", G_TYPE_INT,
                24000, "channels", G_TYPE_INT, 1, "layout", G_TYPE_STRING, "interleaved", nullptr));
            g_object_set(sink, "caps", pcm.get(), nullptr);
            callbacks.new_sample = &Output::onSound;
        }
        chain.push_back(sink);
        // Starts at 1 because the source is already in the pipeline. All elements must be in the
        // bin before the next loop links them.
        for (std::size_t i = 1; i < chain.size(); ++i)
            gst_bin_add(GST_BIN(p.pipeline), chain[i]);
        for (std::size_t i = 0; i + 1 < chain.size(); ++i)
            gst_element_link(chain[i], chain[i + 1]);
        // The sink owns this heap-allocated shared_ptr and deletes it through the last argument
        // when it drops the callbacks, so Output lives at least as long as they can be called.
        gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, new std::shared_ptr<Output>(m_output),
            [](gpointer data) { delete static_cast<std::shared_ptr<Output>*>(data); });
        p.built = true;
        p.builtFormat = m_format;
        p.builtRate = m_rate;
    }
    // Errors are read first because a pipeline can still report PLAYING after one of its elements
    // has failed.
    p.readErrors();
    if (p.playing() && !p.failed)
        return;
    // Resets a stopped, broken or half-started pipeline. Errors left from that run are drained
    // before `failed` is cleared, so they do not count against this start.
    gst_element_set_state(p.pipeline, GST_STATE_NULL);
    p.readErrors();
    p.failed = false;
    gst::useCaptureClock(p.pipeline);
    // The device opens on the way to PAUSED, where a live source says it is
    // live. A camera's failures (a device another program holds) come with
    // its first frame, which is waited for; a sound server's source fails
    // while it opens, and its first buffer may never come (a muted device, a
    // server that hangs), so it is not waited for.
    const GstStateChangeReturn paused = gst_element_set_state(p.pipeline, GST_STATE_PAUSED);
    p.waited = m_kind == CaptureKind::camera || paused != GST_STATE_CHANGE_NO_PREROLL;
    if (paused == GST_STATE_CHANGE_FAILURE
        || gst_element_set_state(p.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        p.failed = true;
    else if (p.waited)
        gst_element_get_state(p.pipeline, nullptr, nullptr, startTimeout);
    p.readErrors();
    // Going back to NULL lets go of the device. `failed` stays true, so isRunning reports false
    // and the next startRunning tries afresh.
    if (p.failed)
        gst_element_set_state(p.pipeline, GST_STATE_NULL);
}

void CaptureSession::stopRunning()
{
    // The chain stays built for the next start. Frames or sound already posted to the queue can
    // still be delivered after this returns.
    if (m_pipeline && m_pipeline->pipeline)
        gst_element_set_state(m_pipeline->pipeline, GST_STATE_NULL);
}

bool CaptureSession::isRunning()
{
    if (!m_pipeline || !m_pipeline->pipeline)
        return false;
    m_pipeline->readErrors();
    return m_pipeline->playing() && !m_pipeline->failed;
}

MediaTime CaptureSession::clockNow()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // The seconds are widened before multiplying, so the product is computed in 64 bits whatever
    // the size of time_t.
    return MediaTime::fromNanoseconds(std::int64_t(now.tv_sec) * 1'000'000'000 + now.tv_nsec);
}

} // namespace veltrin::platform
