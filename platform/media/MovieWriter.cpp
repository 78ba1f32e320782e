/*
 * Encodes square cut-outs of B, G, R, A frames as H.264 in a QuickTime movie, using FFmpeg on a
 * thread of its own. The constructor creates the file, opens the encoder and writes the header
 * before that thread starts. append() copies a square into a bounded queue; the thread takes
 * pictures in order, converts, encodes and muxes them, and the bytes leave through the given write
 * function. finish() lets the queue drain, after which the thread closes the movie and wakes the
 * waiting coroutine; cancelling abandons what is still queued. One mutex guards the queue, the
 * flags and the outcome.
 */
#include "platform/media/MovieWriter.hpp"

#include "platform/concurrency/Wakeup.hpp"
#include "platform/system/Descriptor.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <QFile>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <cerrno>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrin::platform {
namespace {

// A picture's index is its timestamp in this unit: index n falls n / rate seconds into the movie.
constexpr AVRational timeBase { 1, MovieWriter::rate };
constexpr int ioBufferSize = 64 * 1024;

std::string describe(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

// Leaves the container's pb alone, which with custom I/O belongs to the encoder's own `io`.
struct FreeContainer {
    void operator()(AVFormatContext* container) const { avformat_free_context(container); }
};
struct FreeIo {
    // The context may have replaced the buffer it was given, so its own is freed.
    void operator()(AVIOContext* io) const
    {
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
// The library's free function takes the address of a pointer and nulls it; here that is only the
// deleter's copy.
struct FreeCodec {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FreeScaler {
    void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};
struct FreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeDictionary {
    void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};

// Tags only code points the libraries name, so the encoder never refuses them.
bool taggable(const Colorimetry& colour)
{
    // The range test comes first; a code inside the range may still lie in a gap, such as
    // primaries 15, for which the library returns a null name.
    const auto named = [](int code, int count, auto name) { return code >= 0 && code < count && name(code); };
    // Asked first, because the tests after it dereference all three values.
    return colour.complete()
        && named(*colour.primaries, AVCOL_PRI_NB, [](int c) { return av_color_primaries_name(AVColorPrimaries(c)); })
        && named(*colour.transfer, AVCOL_TRC_NB,
            [](int c) { return av_color_transfer_name(AVColorTransferCharacteristic(c)); })
        && named(*colour.matrix, AVCOL_SPC_NB, [](int c) { return av_color_space_name(AVColorSpace(c)); });
}

} // namespace

MovieError::MovieError(const std::string& reason)
    : std::runtime_error(reason)
{
}

// Everything the encoding thread touches. Set up on the constructing thread;
// afterwards the codec, container and scaler belong to the thread alone, and
// the fields under `mutex` are shared with the writer.
struct MovieWriter::Encoder {
    struct Picture {
        std::vector<std::uint8_t> pixels; // side x side B, G, R, A, rows of 4 x side bytes
        std::int64_t index;
    };
    // Owned jointly by the encoder and the waiting finish(), so it outlives whichever of them goes
    // first.
    struct Outcome {
        Wakeup done;
        bool complete = false; // written before `done` wakes
    };

    Encoder(Descriptor descriptor, int side, const Colorimetry& colour, Write write);
    ~Encoder();

    // After a failure no picture is accepted any more, but the thread lives on to empty the queue
    // and answer finish().
    [[nodiscard]] bool isWriting() const { return !finishing && !cancelled && !failed; } // under mutex
    void run();
    [[nodiscard]] bool encode(const Picture& picture);
    [[nodiscard]] bool send(const AVFrame* frame);
    [[nodiscard]] bool close();

    static int write(void* opaque, std::uint8_t* bytes, int size);
    static std::int64_t seek(void* opaque, std::int64_t offset, int whence);

    Descriptor file;
    const Write writeBytes;
    const int side;
    // Declared before the container, hence destroyed after it: the container points to this
    // context.
    std::unique_ptr<AVIOContext, FreeIo> io;
    std::unique_ptr<AVFormatContext, FreeContainer> container;
    std::unique_ptr<AVCodecContext, FreeCodec> codec;
    std::unique_ptr<SwsContext, FreeScaler> scaler;
    std::unique_ptr<AVFrame, FreeFrame> converted;
    std::unique_ptr<AVPacket, FreePacket> packet;
    AVStream* stream = nullptr; // owned by the container

    mutable std::mutex mutex;
    // Signalled for a new picture, for finishing and for cancelling; only the encoding thread
    // waits on it.
    std::condition_variable changed;
    std::deque<Picture> queue; // guarded by mutex; at most queueLength
    // append() makes a new buffer only when this is empty, so at most queueLength + 1 exist: those
    // queued and the one being encoded.
    std::vector<std::vector<std::uint8_t>> spare; // guarded by mutex; buffers to reuse
    bool finishing = false; // guarded by mutex
    bool cancelled = false; // guarded by mutex
    bool failed = false; // guarded by mutex
    std::shared_ptr<Outcome> outcome; // guarded by mutex; set by finish()
    std::thread thread; // started last, joined first
};

// Throws MovieError when a step fails. No thread runs until the last line, so the members release
// whatever was made so far. The output context keeps `this`, so an encoder must stay at its
// address.
MovieWriter::Encoder::Encoder(Descriptor descriptor, int side, const Colorimetry& colour, Write write)
    : file(std::move(descriptor))
    , writeBytes(std::move(write))
    , side(side)
{
    const AVCodec* h264 = avcodec_find_encoder_by_name("libx264");
    if (h264 == nullptr)
        throw MovieError("the H.264 encoder libx264 is missing");

    AVFormatContext* made = nullptr;
    if (const int error = avformat_alloc_output_context2(&made, nullptr, "mov", nullptr); error < 0)
        throw MovieError("no QuickTime muxer: " + describe(error));
    container.reset(made);

    codec.reset(avcodec_alloc_context3(h264));
    if (!codec)
        throw MovieError("cannot allocate the H.264 encoder");
    codec->width = side;
    codec->height = side;
    codec->pix_fmt = AV_PIX_FMT_YUV420P;
    codec->time_base = timeBase;
    codec->framerate = { MovieWriter::rate, 1 };
    codec->bit_rate = MovieWriter::bitRate;
    codec->thread_count = 1;
    // Such a container wants the H.264 parameter sets once in the track's description instead of
    // in the stream. The flag has to be set before the encoder is opened.
    if (container->oformat->flags & AVFMT_GLOBALHEADER)
        codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Without usable code points the movie stays untagged and the converter below keeps its
    // default matrix.
    const bool tagged = taggable(colour);
    if (tagged) {
        codec->color_primaries = AVColorPrimaries(*colour.primaries);
        codec->color_trc = AVColorTransferCharacteristic(*colour.transfer);
        codec->colorspace = AVColorSpace(*colour.matrix);
    }
    AVDictionary* encoding = nullptr;
    av_dict_set(&encoding, "preset", "veryfast", 0);
    // Turns off B-frames and lookahead, so pictures are not held back inside the encoder.
    av_dict_set(&encoding, "tune", "zerolatency", 0);
    // x264 reports its settings and statistics of every movie; only its errors
    // belong in the application's log.
    av_dict_set(&encoding, "x264-params", "log=0", 0);
    // The call takes out the options it knows and may replace the dictionary, so what is left gets
    // its owner only afterwards, and before the throw.
    const int opened = avcodec_open2(codec.get(), h264, &encoding);
    std::unique_ptr<AVDictionary, FreeDictionary> unusedEncoding(encoding);
    if (opened < 0)
        throw MovieError("cannot open the H.264 encoder: " + describe(opened));

    stream = avformat_new_stream(container.get(), nullptr);
    if (stream == nullptr)
        throw MovieError("cannot add the video track");
    stream->time_base = timeBase;
    stream->avg_frame_rate = codec->framerate;
    // Copied after opening, when the codec context also holds the parameter sets and the colour
    // tags.
    if (const int error = avcodec_parameters_from_context(stream->codecpar, codec.get()); error < 0)
        throw MovieError("cannot describe the video track: " + describe(error));

    auto* buffer = static_cast<unsigned char*>(av_malloc(ioBufferSize));
    if (buffer == nullptr)
        throw MovieError("cannot allocate the output buffer");
    AVIOContext* made_io = avio_alloc_context(buffer, ioBufferSize, 1, this, nullptr, &Encoder::write, &Encoder::seek);
    // Until a context exists nobody owns the buffer, so it is freed by hand here; from then on
    // FreeIo does it.
    if (made_io == nullptr) {
        av_free(buffer);
        throw MovieError("cannot allocate the output context");
    }
    io.reset(made_io);
    container->pb = io.get();
    container->flags |= AVFMT_FLAG_CUSTOM_IO;

    // The track keeps the grid's own time scale: one unit per picture.
    AVDictionary* muxing = nullptr;
    av_dict_set_int(&muxing, "video_track_timescale", MovieWriter::rate, 0);
    const int header = avformat_write_header(container.get(), &muxing);
    std::unique_ptr<AVDictionary, FreeDictionary> unusedMuxing(muxing);
    if (header < 0)
        throw MovieError("cannot write the movie header: " + describe(header));

    // Both sizes are equal, so this only converts colour and never resizes the picture.
    scaler.reset(sws_getContext(
        side, side, AV_PIX_FMT_BGRA, side, side, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr));
    if (!scaler)
        throw MovieError("cannot convert B, G, R, A pictures to yuv420p");
    // Full-range B, G, R, A goes in and limited-range yuv comes out (the 1 and the 0 after the
    // coefficients). The last three values leave brightness, contrast and saturation alone: 1 <<
    // 16 is 1.0 in 16.16 fixed point.
    if (tagged) {
        // The pixels must follow the matrix the movie is tagged with. H.273
        // matrix code points are the converter's colour space numbers.
        sws_setColorspaceDetails(scaler.get(), sws_getCoefficients(SWS_CS_DEFAULT), 1,
            sws_getCoefficients(*colour.matrix), 0, 0, 1 << 16, 1 << 16);
    }

    converted.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!converted || !packet)
        throw MovieError("cannot allocate the encoder's frames");
    // av_frame_get_buffer works out the plane sizes from these three fields, so they come first.
    converted->format = AV_PIX_FMT_YUV420P;
    converted->width = side;
    converted->height = side;
    if (const int error = av_frame_get_buffer(converted.get(), 0); error < 0)
        throw MovieError("cannot allocate the encoder's frames: " + describe(error));

    thread = std::thread([this] { run(); });
}

// Waits for the picture being encoded, if there is one, but drops the queued ones. The flag is set
// under the mutex so that the thread cannot miss it between testing and sleeping. Only after the
// join may the members go.
MovieWriter::Encoder::~Encoder()
{
    if (thread.joinable()) {
        {
            std::lock_guard lock(mutex);
            cancelled = true;
        }
        changed.notify_all();
        thread.join();
    }
}

// Cancelling wins over finishing, and finishing takes effect only once the queue is empty, so
// accepted pictures are encoded first. The lock is released while encoding and closing, so
// append() never waits for the codec.
void MovieWriter::Encoder::run()
{
    pthread_setname_np(pthread_self(), "movie.writer");
    for (;;) {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return cancelled || finishing || !queue.empty(); });
        if (cancelled)
            break;
        // An empty queue here means finishing, as the wait ends for nothing else, and finish() has
        // set `outcome` under the same lock. After a failure the movie is not closed and counts as
        // incomplete.
        if (queue.empty()) {
            const bool intact = !failed;
            lock.unlock();
            const bool complete = intact && close();
            lock.lock();
            outcome->complete = complete;
            break;
        }
        // Taking the picture out first frees its place, so queueLength more can wait while this
        // one is encoded.
        Picture picture = std::move(queue.front());
        queue.pop_front();
        const bool skip = failed;
        lock.unlock();
        // A picture that cannot be encoded spoils the movie: later ones are
        // only given back.
        const bool encoded = skip || encode(picture);
        lock.lock();
        failed = failed || !encoded;
        spare.push_back(std::move(picture.pixels));
    }
    // Reached after a cancel too: a finish() already waiting is then woken with `complete` still
    // false instead of waiting forever.
    std::shared_ptr<Outcome> finished;
    {
        std::lock_guard lock(mutex);
        finished = outcome;
    }
    if (finished)
        finished->done.wake();
}

bool MovieWriter::Encoder::encode(const Picture& picture)
{
    // The encoder may still hold a reference to the last picture's planes; this gives the frame
    // fresh ones in that case, so they are not overwritten.
    if (av_frame_make_writable(converted.get()) < 0)
        return false;
    const std::uint8_t* const source[] = { picture.pixels.data() };
    const int stride[] = { 4 * side };
    // Returns the number of rows written, so anything but the full height is a failure.
    if (sws_scale(scaler.get(), source, stride, 0, side, converted->data, converted->linesize) != side)
        return false;
    converted->pts = picture.index;
    return send(converted.get());
}

// Sends one frame (nullptr: the end) and writes every packet it gives.
bool MovieWriter::Encoder::send(const AVFrame* frame)
{
    if (avcodec_send_frame(codec.get(), frame) < 0)
        return false;
    // Reads until the encoder wants more input (EAGAIN) or has been flushed (EOF). Draining it
    // each time is what lets the next avcodec_send_frame accept a frame.
    for (;;) {
        const int received = avcodec_receive_packet(codec.get(), packet.get());
        if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
            return true;
        if (received < 0)
            return false;
        packet->duration = 1; // one grid step
        // The muxer may have changed the track's time base while writing the header. The duration
        // is converted too, so it is set beforehand.
        av_packet_rescale_ts(packet.get(), codec->time_base, stream->time_base);
        packet->stream_index = stream->index;
        // Takes over the packet's data and leaves the packet blank, ready for the next round.
        if (av_interleaved_write_frame(container.get(), packet.get()) < 0)
            return false;
    }
}

// The order matters: the encoder's last packets, then the trailer, then the bytes still buffered,
// and only then the error check. The result of closing counts as well, since a file system may
// report a failed write that late.
bool MovieWriter::Encoder::close()
{
    if (!send(nullptr) || av_write_trailer(container.get()) < 0)
        return false;
    avio_flush(io.get());
    return io->error >= 0 && file.close() == 0;
}

// FFmpeg expects all bytes or an error, so a short write is continued: if 40000 of 65536 bytes are
// taken, the next call gets the other 25536. An interrupted call is repeated.
int MovieWriter::Encoder::write(void* opaque, std::uint8_t* bytes, int size)
{
    const auto* encoder = static_cast<Encoder*>(opaque);
    const int fd = encoder->file.get();
    int written = 0;
    while (written < size) {
        const ssize_t wrote = encoder->writeBytes(fd, bytes + written, std::size_t(size - written));
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return AVERROR(errno);
        }
        written += int(wrote);
    }
    return size;
}

// The muxer goes back to fill in sizes it did not know earlier. AVSEEK_SIZE only asks for the
// file's length and moves nothing; AVSEEK_FORCE is masked out because lseek does not know it.
std::int64_t MovieWriter::Encoder::seek(void* opaque, std::int64_t offset, int whence)
{
    const int fd = static_cast<Encoder*>(opaque)->file.get();
    if (whence & AVSEEK_SIZE) {
        struct stat info { };
        return ::fstat(fd, &info) == 0 ? std::int64_t(info.st_size) : AVERROR(errno);
    }
    const off_t position = ::lseek(fd, off_t(offset), whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(errno) : std::int64_t(position);
}

MovieWriter::MovieWriter(const QString& path, int side, const Colorimetry& colorimetry, Write write)
    : m_path(path)
    , m_side(side)
{
    // yuv420p stores colour at half the size both ways, so a side of 640 has colour planes of 320;
    // an odd side would not divide.
    if (side < 2 || side % 2 != 0)
        throw MovieError("a movie needs an even side of at least 2 pixels");
    const QByteArray native = QFile::encodeName(path);
    // O_EXCL refuses a path that already exists, so the unlink below can only concern a file made
    // here.
    Descriptor file(::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        throw MovieError("cannot create the movie " + native.toStdString() + ": " + std::strerror(errno));
    try {
        m_encoder = std::make_unique<Encoder>(std::move(file), side, colorimetry, std::move(write));
    } catch (...) {
        ::unlink(native.constData());
        throw;
    }
}

MovieWriter::~MovieWriter()
{
    cancel();
}

// With a single appending thread a free place stays free, though a failure in the encoder can
// still make the next append() return false.
bool MovieWriter::isReadyForMoreMediaData() const
{
    if (!m_encoder)
        return false;
    std::lock_guard lock(m_encoder->mutex);
    return m_encoder->isWriting() && m_encoder->queue.size() < std::size_t(queueLength);
}

bool MovieWriter::append(const BgraFrame& frame, QPoint origin, std::int64_t index)
{
    // Indexes must rise, though they may skip. The square must lie inside the frame: with 1920 x
    // 1080 and a side of 640, x goes up to 1280 and y up to 440. A frame smaller than the side
    // makes the limit negative, so every origin is refused.
    if (!m_encoder || index <= m_previous || origin.x() < 0 || origin.y() < 0 || origin.x() > frame.width() - m_side
        || origin.y() > frame.height() - m_side)
        return false;
    std::vector<std::uint8_t> pixels;
    {
        std::lock_guard lock(m_encoder->mutex);
        if (!m_encoder->isWriting() || m_encoder->queue.size() >= std::size_t(queueLength))
            return false;
        if (!m_encoder->spare.empty()) {
            pixels = std::move(m_encoder->spare.back());
            m_encoder->spare.pop_back();
        }
    }
    // Only this thread adds to the queue, so the room seen above stays.
    const std::size_t rowBytes = 4 * std::size_t(m_side);
    // Changes nothing for a reused buffer, as the side is fixed. The copy runs without the lock,
    // so the encoding thread is not held up.
    pixels.resize(rowBytes * std::size_t(m_side));
    for (int y = 0; y < m_side; ++y)
        std::memcpy(pixels.data() + std::size_t(y) * rowBytes, frame.row(origin.y() + y) + 4 * origin.x(), rowBytes);
    {
        // The encoder may have failed during the copy, so its state is tested again.
        std::lock_guard lock(m_encoder->mutex);
        if (!m_encoder->isWriting())
            return false;
        m_encoder->queue.push_back({ std::move(pixels), index });
    }
    m_encoder->changed.notify_one();
    // Moves only on success, so a refused index may be offered again.
    m_previous = index;
    return true;
}

// Only the first call gets the movie's result; a later one, or one after cancel(), returns false
// at once. After a failed picture it still waits for the thread and then gives false.
QCoro::Task<bool> MovieWriter::finish()
{
    auto outcome = std::make_shared<Encoder::Outcome>();
    bool started = false;
    if (m_encoder) {
        std::lock_guard lock(m_encoder->mutex);
        if (!m_encoder->finishing && !m_encoder->cancelled) {
            m_encoder->finishing = true;
            m_encoder->outcome = outcome;
            started = true;
        }
    }
    if (!started)
        co_return false;
    m_encoder->changed.notify_one();
    // Only the shared outcome is read after the wait: the writer may be gone.
    co_await outcome->done;
    co_return outcome->complete;
}

void MovieWriter::cancel()
{
    if (!m_encoder)
        return;
    // Joins the thread; from here on the other methods find no encoder and return false.
    m_encoder.reset();
    ::unlink(QFile::encodeName(m_path).constData());
}

} // namespace veltrin::platform
