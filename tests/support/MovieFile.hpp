#pragma once
// What a movie file holds, read back with libavformat and libavcodec: the
// container, the first video track's codec, size, rate and colour tags, every
// packet's presentation time, the track's end, and the first picture's luma.
// For the tests of the movie writer and of the take's movie above it.

#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrin::testing {

struct MovieFile {
    QString container; // the demuxer's names, "mov,mp4,m4a,3gp,3g2,mj2"
    QString codec; // "h264"
    int width = 0;
    int height = 0;
    double rate = 0; // frames per second, from the shortest step between pictures
    int timeScale = 0; // the track's units per second
    int primaries = 2; // H.273 code points; 2 is "unspecified"
    int transfer = 2;
    int matrix = 2;
    std::vector<double> times; // each packet's presentation time, seconds, in file order
    double end = 0; // seconds: the last packet's time plus its duration
    QImage firstLuma; // the first decoded picture's Y plane, 8-bit grey
};

// Nothing when the file cannot be opened or holds no video track.
[[nodiscard]] std::optional<MovieFile> readMovie(const QString& path);

} // namespace veltrin::testing
