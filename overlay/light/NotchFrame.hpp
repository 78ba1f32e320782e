#pragma once
// One frame of the notch light: nine lanes of four floats, 144 bytes with
// no padding, in points with x to the right and y down from the canvas's
// top-left corner. NotchLayout::light fills the geometry; the painter fills
// accent, ring, corners.w (scale) and canvas.z (opacity). NotchShading reads
// it. Plain value, any thread.

#include <cstddef>

namespace veltrin {

struct alignas(16) NotchLanes {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const NotchLanes&, const NotchLanes&) = default;
};

struct NotchFrame {
    NotchLanes accent; // tint, premultiplied: r·a, g·a, b·a, a
    NotchLanes ring; // border colour, premultiplied
    NotchLanes levels; // three level bars with the glint's lift; w unused (0)
    NotchLanes geometry; // left edge x, right edge x, bottom y, border opacity
    NotchLanes corners; // left radius, right radius, 24 (the box margin), pixels per point
    NotchLanes dial; // indicator centre x, centre y, size, dial phase 0…1
    NotchLanes groups; // three activity groups, left indicator reveal 0…1
    NotchLanes marks; // lock reveal, cross glyph opacity, cross disc opacity, label reveal
    NotchLanes canvas; // canvas width, bottom + 24, overall opacity, canvas x offset in the view

    friend bool operator==(const NotchFrame&, const NotchFrame&) = default;
};

static_assert(sizeof(NotchLanes) == 16);
static_assert(sizeof(NotchFrame) == 144);
static_assert(offsetof(NotchFrame, accent) == 0);
static_assert(offsetof(NotchFrame, ring) == 16);
static_assert(offsetof(NotchFrame, levels) == 32);
static_assert(offsetof(NotchFrame, geometry) == 48);
static_assert(offsetof(NotchFrame, corners) == 64);
static_assert(offsetof(NotchFrame, dial) == 80);
static_assert(offsetof(NotchFrame, groups) == 96);
static_assert(offsetof(NotchFrame, marks) == 112);
static_assert(offsetof(NotchFrame, canvas) == 128);

} // namespace veltrin
