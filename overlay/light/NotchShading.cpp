/*
 * Computes the colour of each pixel of the notch light from a frame and an optional marks image.
 * The frame's lanes are first converted into a Prepared, which holds the limited values, and its
 * pixel() then measures the shape and layers the parts over black. Painting shares one Prepared
 * across the image, while shading a single pixel builds its own; both go through pixel(), so their
 * results agree. Nothing is kept between calls.
 */
#include "overlay/light/NotchShading.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrin {

namespace {

// NaN fails the first comparison and becomes 0.
double clamp01(double v)
{
    return v > 0 ? (v < 1 ? v : 1) : 0;
}

std::uint8_t byte(double v)
{
    return std::uint8_t(std::round(clamp01(v) * 255));
}

// A frame with every lane made finite, in doubles, and what each pixel reuses.
struct Prepared {
    double accent[4], ring[4], levels[3], groups[3];
    double left, right, bottom, border, radiusLeft, radiusRight, grow, scale;
    double dialX, dialY, dialSize, phase, leftReveal;
    double lockReveal, glyph, disc, labelReveal, opacity, ox;

    explicit Prepared(const NotchFrame& f)
    {
        // One infinite or NaN lane would otherwise spread through the arithmetic of every pixel.
        const auto v = [](float x) { return std::isfinite(x) ? double(x) : 0.0; };
        const NotchLanes* lanes[] = { &f.accent, &f.ring };
        double* into[] = { accent, ring };
        for (int i = 0; i < 2; ++i) {
            into[i][0] = v(lanes[i]->x);
            into[i][1] = v(lanes[i]->y);
            into[i][2] = v(lanes[i]->z);
            into[i][3] = v(lanes[i]->w);
        }
        levels[0] = clamp01(v(f.levels.x));
        levels[1] = clamp01(v(f.levels.y));
        levels[2] = clamp01(v(f.levels.z));
        groups[0] = clamp01(v(f.groups.x));
        groups[1] = clamp01(v(f.groups.y));
        groups[2] = clamp01(v(f.groups.z));
        left = v(f.geometry.x);
        right = v(f.geometry.y);
        bottom = v(f.geometry.z);
        border = v(f.geometry.w);
        const double half = std::max(0.0, (right - left) / 2);
        const double depth = std::max(0.0, bottom);
        // Half and depth are at least 0, which keeps the upper bound from falling below the lower
        // one, as std::clamp requires. A shape 20 wide and 4 deep cuts a radius of 8 down to 4.
        radiusLeft = std::clamp(v(f.corners.x), 0.0, std::min(half, depth));
        radiusRight = std::clamp(v(f.corners.y), 0.0, std::min(half, depth));
        grow = v(f.corners.z);
        scale = v(f.corners.w);
        dialX = v(f.dial.x);
        dialY = v(f.dial.y);
        dialSize = std::max(0.0, v(f.dial.z));
        phase = v(f.dial.w);
        leftReveal = clamp01(v(f.groups.w));
        lockReveal = clamp01(v(f.marks.x));
        glyph = clamp01(v(f.marks.y));
        disc = clamp01(v(f.marks.z));
        labelReveal = clamp01(v(f.marks.w));
        opacity = clamp01(v(f.canvas.z));
        ox = v(f.canvas.w);
    }

    // Signed distance (points) to the shape, negative inside.
    [[nodiscard]] double distance(double x, double y) const
    {
        // Inside a corner's square the distance is taken to the arc, elsewhere to the nearest of
        // the left, right and bottom edges. With left 0, bottom 30 and radius 10, the point (2,
        // 28) gives hypot(−8, 8) − 10 ≈ 1.3, so it is outside although the box contains it. The
        // top is no edge: the shape continues upwards.
        if (x < left + radiusLeft && y > bottom - radiusLeft && radiusLeft > 0)
            return std::hypot(x - (left + radiusLeft), y - (bottom - radiusLeft)) - radiusLeft;
        if (x > right - radiusRight && y > bottom - radiusRight && radiusRight > 0)
            return std::hypot(x - (right - radiusRight), y - (bottom - radiusRight)) - radiusRight;
        return std::max({ left - x, x - right, y - bottom });
    }

    // Coverage of the bars and the dial's arcs at (x, y).
    [[nodiscard]] double indicator(double x, double y) const
    {
        const double s = dialSize;
        const double dx = x - dialX, dy = y - dialY;
        if (s <= 0 || std::abs(dx) > s * 0.5 + 1 || std::abs(dy) > s * 0.5 + 1)
            return 0;
        double mask = 0;
        const double barWidth = 0.1 * s;
        for (int j = 0; j < 3; ++j) {
            // For a square of 20 and a level of 0.5, half is 3.8 and the bar 2 wide: the straight
            // part reaches 2.8 from the centre and the round cap adds 1. The bars stand at −4, 0
            // and 4.
            const double half = (0.08 + 0.22 * levels[j]) * s;
            const double bx = std::abs(dx - (j - 1) * 0.2 * s);
            const double by = std::max(std::abs(dy) - (half - barWidth / 2), 0.0);
            const double d = std::hypot(bx, by) - barWidth / 2;
            // Taking the maximum instead of a sum keeps overlapping soft edges from adding up.
            mask = std::max(mask, clamp01(0.5 - d * scale));
        }
        const double r = std::hypot(dx, dy);
        // Full inside the band, half exactly on its edge. A square of 20 puts the circle at radius
        // 8 with 0.75 to either side.
        const double band = clamp01(0.5 - (std::abs(r - 0.4 * s) - 0.0375 * s) * scale);
        if (band > 0) {
            // Turns clockwise from the top (y grows down), less the dial's phase.
            double turn = std::atan2(dx, -dy) / (2 * std::numbers::pi) - phase;
            // Wraps into one turn: −0.25 becomes 0.75.
            turn -= std::floor(turn);
            const double third = turn * 3;
            // Wrapping a tiny negative turn can round up to exactly 1, which would make the index
            // 3 and read past groups.
            const int arc = std::min(int(third), 2);
            const double along = (third - arc) * (2 * std::numbers::pi * 0.4 * s / 3); // points along the arc
            const double length = 2 * std::numbers::pi * 0.4 * s / 3;
            const double gap = 0.09 * s;
            // The gap is cut from both ends of an arc. For a square of 20 an arc is about 16.8
            // long and loses 1.8 at each end, leaving 3.6 dark between neighbours.
            const double ends = clamp01(0.5 + (std::min(along, length - along) - gap) * scale);
            mask = std::max(mask, band * ends * (0.35 + 0.65 * groups[arc]));
        }
        return mask;
    }

    [[nodiscard]] std::array<std::uint8_t, 4> pixel(const NotchMarks::Image* marks, int px, int py) const
    {
        if (!(scale > 0))
            return {};
        // The half samples the pixel's centre: px 0 at scale 2 with ox 10 gives x = −9.75.
        const double x = (px + 0.5) / scale - ox;
        const double y = (py + 0.5) / scale;
        const double d = distance(x, y);
        const double a = clamp01(0.5 - d * scale);
        const double alpha = a * opacity;
        if (!(alpha > 0))
            return {};
        double c[3] = { 0, 0, 0 };
        // The colour must arrive already multiplied by its own alpha. No alpha accumulates here
        // because the base is opaque black; the shape's coverage is applied once at the end.
        const auto over = [&c](const double* premultiplied, double alphaOf, double mask) {
            for (int k = 0; k < 3; ++k)
                c[k] = c[k] * (1 - alphaOf * mask) + premultiplied[k] * mask;
        };
        // Only the inner edge of the ring is cut here, the outer one by the shape's coverage. At
        // scale 2 the mask is 1 at d = −0.5, one half at −1 and 0 from −1.25 inwards.
        const double ringMask = clamp01(0.5 + (d + 1.0) * scale) * border;
        if (ringMask > 0)
            over(ring, ring[3], ringMask);
        if (leftReveal > 0) {
            const double m = indicator(x, y) * leftReveal;
            if (m > 0)
                over(accent, accent[3], m);
        }
        if (marks && px >= 0 && py >= 0 && px < marks->width && py < marks->height) {
            // Rows are packed without padding, four bytes to a pixel: byte 0 is the glyph, 1 the
            // disc, 2 the label. The casts come before the multiplication so that it runs in
            // size_t.
            const std::uint8_t* m = marks->bytes.data() + (std::size_t(py) * std::size_t(marks->width) + px) * 4;
            static constexpr double white[3] = { 1, 1, 1 };
            if (m[1])
                over(white, 1, m[1] / 255.0 * disc * lockReveal);
            if (m[0])
                over(white, 1, m[0] / 255.0 * glyph * lockReveal);
            if (m[2])
                over(white, 1, m[2] / 255.0 * labelReveal);
        }
        return { byte(c[0] * alpha), byte(c[1] * alpha), byte(c[2] * alpha), byte(alpha) };
    }

    [[nodiscard]] QRect box(const QRect& bounds) const
    {
        if (!(scale > 0) || !(right >= left))
            return {};
        const double x0 = std::floor((left - grow + ox) * scale);
        const double x1 = std::ceil((right + grow + ox) * scale);
        const double y1 = std::ceil((bottom + grow) * scale);
        // Bounds the values before the conversion to int, which is undefined for a double out of
        // range.
        const double limit = 1 << 20;
        // QRect's corners are inclusive, hence the −1. Left 0, right 100, grow 2, ox 10 and scale
        // 2 give columns 16 to 223.
        const QRect area(QPoint(int(std::clamp(x0, -limit, limit)), 0),
            QPoint(int(std::clamp(x1, -limit, limit)) - 1, int(std::clamp(y1, -limit, limit)) - 1));
        return area & bounds;
    }
};

} // namespace

std::array<std::uint8_t, 4> NotchShading::shade(const NotchFrame& frame, const NotchMarks::Image* marks, int px, int py)
{
    return Prepared(frame).pixel(marks, px, py);
}

QRect NotchShading::box(const NotchFrame& frame, const QRect& bounds)
{
    return Prepared(frame).box(bounds);
}

void NotchShading::paint(QImage& image, const NotchFrame& frame, const NotchMarks::Image* marks)
{
    const Prepared prepared(frame);
    const QRect area = prepared.box(image.rect());
    for (int py = area.top(); py <= area.bottom(); ++py) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(py));
        for (int px = area.left(); px <= area.right(); ++px) {
            const auto p = prepared.pixel(marks, px, py);
            // qRgba only packs the channels; they are premultiplied already, as the image format
            // expects.
            row[px] = qRgba(p[0], p[1], p[2], p[3]);
        }
    }
}

} // namespace veltrin
