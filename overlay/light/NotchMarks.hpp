#pragma once
// The parts of the light drawn as text and symbols, the cancel cross, its
// disc and the label, rendered once per key into one image of masks: w × h
// pixels of four bytes, byte 0 the cross glyph's coverage, byte 1 the disc's,
// byte 2 the label's, byte 3 always 0. The canvas sits at the top centre of
// the view; row 0 is the top. draw() paints with QPainter, so it runs on the
// main thread; the image is immutable afterwards and read on the painter
// thread.

#include "overlay/light/NotchLayout.hpp"

#include <QHash>
#include <QSizeF>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace veltrin {

class NotchMarks {
public:
    struct Key {
        QSizeF notch;
        QString text;
        QSizeF size; // the light view's size, points
        double scale = 2; // pixels per point

        [[nodiscard]] static Key of(const NotchLayout& layout, QSizeF size, double scale)
        {
            return { layout.notch, layout.text, size, scale };
        }
        friend bool operator==(const Key&, const Key&) = default;
    };

    struct Image {
        int width = 0;
        int height = 0;
        std::vector<std::uint8_t> bytes; // width × height × 4, rows top down
    };

    // The masks of `layout` for a view of `size` points at `scale`; nullptr
    // when the view is under one pixel either way.
    [[nodiscard]] static std::shared_ptr<const Image> draw(const NotchLayout& layout, QSizeF size, double scale);
};

[[nodiscard]] size_t qHash(const NotchMarks::Key& key, size_t seed = 0);

} // namespace veltrin
