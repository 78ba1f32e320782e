#pragma once
// The geometry that turns a camera frame with a detected face into the
// lip-reading model's input: a 96 × 96 square of 8-bit grey pixels centred on
// the mouth, always in the same pose. It chooses the search square around a
// face, measures the face mesh inside it, picks five stable mesh points, fits
// the similarity that carries them onto a fixed five-point template, converts
// frame pixels to grey and cuts the crop through the fit. The settle
// operations (jump test, carrying, filling, smoothing) serve the take's clip
// (`Cutting`).
//
// Contract
// - Points and boxes are frame pixels in doubles, y pointing down.
// - Every operation reports failure by giving nothing; none throws or logs.
//   The bounds (32767 for box and square coordinates, 1,000,000 for fitted
//   corners) keep all later integer sampling arithmetic in range.
// - Stateless; `measure` runs the `Blaze` and `Mesh` it is given, so it
//   inherits their one-caller-at-a-time rule.
// - Roundings: the square and `stored` round halves to even; samplers round
//   halves away from zero; pixels outside what is sampled read 0.

#include "platform/image/BgraFrame.hpp"

#include <QByteArray>
#include <QPointF>
#include <QRectF>
#include <QSize>
#include <QSizeF>

#include <array>
#include <optional>
#include <span>
#include <vector>

namespace veltrin {

class Blaze;
class Mesh;

namespace MouthCrop {

inline constexpr int side = 96;
inline constexpr int cropBytes = side * side;

// The template, in crop pixels: the two eye corners, the nose tip and the two
// mouth corners, symmetric about x = 128 with its centroid at (128, 128).
inline constexpr std::array<QPointF, 5> reference { QPointF(92.1, 102.152), QPointF(163.9, 102.152),
    QPointF(128, 129.2764), QPointF(104.0667, 153.2098), QPointF(151.9333, 153.2098) };
inline constexpr QPointF mouth(128, 153.2098);
// The template position of the centre of crop pixel (0, 0): mouth - 48.
inline constexpr QPointF corner(80, 105.2098);
// The template's distance between its two eye corners.
inline constexpr double eyeSpan = 163.9 - 92.1;

using Anchors = std::vector<QPointF>;
// One entry per frame: its anchors, or nothing (a gap).
using Track = std::vector<std::optional<Anchors>>;

// The search square around a face, in frame pixels; it may reach outside the frame.
struct Square {
    qint64 left = 0;
    qint64 top = 0;
    qint64 side = 0;

    struct Clipped {
        qint64 left, top, right, bottom;
    };

    // The square clipped to a frame of `width` × `height`; nothing when nothing is left.
    [[nodiscard]] std::optional<Clipped> within(qint64 width, qint64 height) const;

    friend bool operator==(const Square&, const Square&) = default;
};

struct Box {
    QPointF centre;
    QSizeF size;
};

// A grey copy of a rectangle of a frame, inside it: `grey` holds exactly
// width × height bytes, row-major, without padding.
struct Region {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    QByteArray grey;
};

// The similarity between the frame and the template: a template offset d from
// `to` lands at `from` + (a·d.x + b·d.y, a·d.y − b·d.x).
struct Fit {
    QPointF from; // centroid of the frame anchors
    QPointF to; // centroid of the template
    double a = 1;
    double b = 0;

    [[nodiscard]] QPointF source(QPointF templatePoint) const;
    [[nodiscard]] QPointF mouth() const { return source(MouthCrop::mouth); }
    // The crop's outline in frame pixels: the outer edges of its top-left,
    // top-right, bottom-right and bottom-left pixels.
    [[nodiscard]] std::array<QPointF, 4> corners() const;
};

[[nodiscard]] std::optional<Square> square(const QRectF& face, QSize frame);
// The 468 mesh points in frame pixels, measured within `square`; nothing when
// the detector or the mesh finds nothing, or the mesh strays from `face`.
[[nodiscard]] std::optional<std::vector<QPointF>> measure(
    const platform::BgraFrame& frame, const QRectF& face, const Square& square, Blaze& blaze, Mesh& mesh);
[[nodiscard]] std::optional<Anchors> anchors(std::span<const QPointF> mesh);
[[nodiscard]] std::optional<Fit> fit(std::span<const QPointF> anchors);
[[nodiscard]] std::optional<Box> stored(const QRectF& face);
// BT.601 grey of the frame within the square (the whole frame without one).
[[nodiscard]] std::optional<Region> grey(const platform::BgraFrame& frame, const std::optional<Square>& within);
// The 9216 bytes of a crop, row-major.
[[nodiscard]] QByteArray cut(const Region& region, const Fit& fit);
[[nodiscard]] std::optional<QByteArray> cut(
    const platform::BgraFrame& frame, const Square& within, const Fit& fit, const Region* reusing);

// Settling a track of anchors over time.
[[nodiscard]] double median(std::vector<double> values);
// Whether frame i's anchors jumped against its window of up to three frames
// each side; first and last are the track's first and last frames with anchors.
[[nodiscard]] bool jumped(const Track& track, std::size_t i, std::size_t first, std::size_t last);
[[nodiscard]] std::vector<bool> jumps(const Track& track);
// Frames with a box but no anchors get the shape of their known neighbours placed in their own box.
[[nodiscard]] Track carried(const Track& track, std::span<const std::optional<Box>> boxes);
// Every frame gets anchors; nothing for a track without any.
[[nodiscard]] std::optional<std::vector<Anchors>> filled(const Track& track);
// Frame i's anchors with the shape averaged over up to 13 frames and the frame's own centroid.
[[nodiscard]] Anchors smoothed(std::span<const Anchors> track, std::size_t i);
// All of the above for frame i of a whole track.
[[nodiscard]] std::optional<Anchors> settled(
    const Track& track, std::span<const std::optional<Box>> boxes, std::size_t i);

} // namespace MouthCrop

} // namespace veltrin
