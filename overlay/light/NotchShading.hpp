#pragma once
// How a frame of the notch light becomes pixels, on the processor.
//
// Fixed rules:
// - Pixel (px, py) samples the canvas point ((px + 0.5) / scale − ox,
//   (py + 0.5) / scale), scale = corners.w, ox = canvas.w.
// - Coverage a = clamp(0.5 − d · scale), d the signed distance (points) to the
//   shape: x from geometry.x to geometry.y, y from the top down to
//   geometry.z, bottom corners of radii corners.x (left) and corners.y
//   (right), each limited to half the width and to the depth.
// - Inside is black; over it, in order: the ring (ring · geometry.w), the
//   bars and the dial (accent · left reveal), the disc and then the glyph
//   (white · their opacity · lock reveal), the label (white · its mask ·
//   label reveal). The result is multiplied by a · canvas.z and stored
//   premultiplied.
// - Lanes that are not finite count as 0; channels are clamped to 0…1 and
//   rounded half away from zero.
//
// Our look:
// - The ring is a band one point wide along the inside of the outline.
// - In the indicator square (dial.xy its centre, dial.z its size) three
//   capsules stand side by side, 0.1 of the square wide and 0.16 + 0.44 ·
//   level tall (levels.xyz, limited to 0…1), around them a circle of radius
//   0.4 and thickness 0.075 of the square, cut into three arcs; arc i is lit
//   0.35 + 0.65 · group i and the arcs turn clockwise by dial.w turns.
// - The marks image (NotchMarks) is read at the pixel itself; a missing
//   image or a pixel outside it reads 0.
//
// Pure functions, any thread: the painter shades on its own thread.

#include "overlay/light/NotchFrame.hpp"
#include "overlay/light/NotchMarks.hpp"

#include <QImage>
#include <QRect>

#include <array>
#include <cstdint>

namespace veltrin {

class NotchShading {
public:
    // Premultiplied red, green, blue, alpha of one pixel.
    [[nodiscard]] static std::array<std::uint8_t, 4> shade(
        const NotchFrame& frame, const NotchMarks::Image* marks, int px, int py);

    // The pixels shading touches: the shape's box grown by corners.z points,
    // clipped to `bounds`.
    [[nodiscard]] static QRect box(const NotchFrame& frame, const QRect& bounds);

    // Shades box(frame) of `image` (ARGB32_Premultiplied) row by row and
    // leaves every other pixel as it was.
    static void paint(QImage& image, const NotchFrame& frame, const NotchMarks::Image* marks);
};

} // namespace veltrin
