#pragma once
// The layout of a celebration sprite sheet: the animation sampled 60 times a
// second into cells of 200 × 200 pixels, filled row by row from the top left
// on a grid as square as the frame count allows. Pure, any thread.

#include <QRect>
#include <QRectF>
#include <QSize>

#include <cmath>

namespace veltrin {

struct CelebrationSheet {
    static constexpr int framesPerSecond = 60;
    static constexpr int cellSide = 200; // pixels

    // The sheet of an animation lasting `duration` seconds (≥ 0).
    explicit CelebrationSheet(double duration)
        : frames(int(std::ceil(duration * framesPerSecond)))
        , columns(int(std::ceil(std::sqrt(double(frames)))))
        , rows(columns > 0 ? (frames + columns - 1) / columns : 0)
    {
    }

    int frames; // n = ⌈duration × 60⌉
    int columns; // ⌈√n⌉
    int rows; // ⌈n ÷ columns⌉

    [[nodiscard]] QSize size() const { return { columns * cellSide, rows * cellSide }; }
    [[nodiscard]] double duration() const { return double(frames) / framesPerSecond; } // seconds, as stored
    // Frame i's cell in pixels, and in the unit square of the sheet.
    [[nodiscard]] QRect cell(int i) const
    {
        return { i % columns * cellSide, i / columns * cellSide, cellSide, cellSide };
    }
    [[nodiscard]] QRectF rectangle(int i) const
    {
        return { double(i % columns) / columns, double(i / columns) / rows, 1.0 / columns, 1.0 / rows };
    }
};

} // namespace veltrin
