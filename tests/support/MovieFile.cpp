/*
 * Opens a movie, copies its track's facts from the stream parameters, then walks the packets once,
 * noting times and decoding only until a first picture comes out. The unique_ptr deleters free
 * FFmpeg's objects on each return path; the stream and its parameters belong to the input and live
 * as long as it does.
 */
#include "tests/support/MovieFile.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <QFile>

#include <cstring>

#include <memory>

namespace veltrin::testing {
namespace {

// FFmpeg's free functions take the address of a pointer and null it; the by-value parameter gives
// them one, here and in the deleters below.
struct CloseInput {
    void operator()(AVFormatContext* input) const { avformat_close_input(&input); }
};
struct FreeCodec {
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
};
struct FreePacket {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeFrame {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};

// Rows go over one by one because the two strides differ: FFmpeg may pad its rows, and QImage
// rounds a 1278-byte row up to 1280.
QImage luma(const AVFrame& frame)
{
    QImage image(frame.width, frame.height, QImage::Format_Grayscale8);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(image.scanLine(y), frame.data[0] + std::ptrdiff_t(y) * frame.linesize[0], std::size_t(frame.width));
    return image;
}

} // namespace

std::optional<MovieFile> readMovie(const QString& path)
{
    AVFormatContext* opened = nullptr;
    if (avformat_open_input(&opened, QFile::encodeName(path).constData(), nullptr, nullptr) < 0)
        return std::nullopt;
    // Owned only from here: a failed avformat_open_input has already freed the context.
    std::unique_ptr<AVFormatContext, CloseInput> input(opened);
    if (avformat_find_stream_info(input.get(), nullptr) < 0)
        return std::nullopt;
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (index < 0)
        return std::nullopt;
    const AVStream* stream = input->streams[index];
    const AVCodecParameters* parameters = stream->codecpar;

    MovieFile movie;
    movie.container = QString::fromUtf8(input->iformat->name);
    movie.codec = QString::fromUtf8(avcodec_get_name(parameters->codec_id));
    movie.width = parameters->width;
    movie.height = parameters->height;
    movie.rate = av_q2d(stream->r_frame_rate);
    // A time base of 1/90000 gives 90000; 1001/30000 has no whole number of units and gives 0.
    movie.timeScale = stream->time_base.num == 1 ? stream->time_base.den : 0;
    movie.primaries = parameters->color_primaries;
    movie.transfer = parameters->color_trc;
    movie.matrix = parameters->color_space;

    // Without a decoder for the codec avcodec_open2 fails, and the answer is empty despite the
    // fields filled above.
    const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
    std::unique_ptr<AVCodecContext, FreeCodec> codec(avcodec_alloc_context3(decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), parameters) < 0
        || avcodec_open2(codec.get(), decoder, nullptr) < 0)
        return std::nullopt;
    std::unique_ptr<AVPacket, FreePacket> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FreeFrame> frame(av_frame_alloc());
    const double unit = av_q2d(stream->time_base);
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            movie.times.push_back(double(packet->pts) * unit);
            movie.end = double(packet->pts + packet->duration) * unit;
            // A decoder may take several packets before it gives a picture, so each packet is
            // tried until one comes out.
            if (movie.firstLuma.isNull() && avcodec_send_packet(codec.get(), packet.get()) >= 0
                && avcodec_receive_frame(codec.get(), frame.get()) >= 0)
                movie.firstLuma = luma(*frame);
        }
        av_packet_unref(packet.get());
    }
    return movie;
}

} // namespace veltrin::testing
