#pragma once
// The bilinear read that the face detector and the face mesh share: a
// position in the searched region (a square of a frame, or the whole frame)
// mixes its four neighbours, and a neighbour outside the region or outside
// the frame reads 0. No half-pixel shift: pixel (x, y) is at position (x, y).

#include "platform/image/BgraFrame.hpp"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

namespace veltrin::sampling {

struct Searched {
    qint64 left = 0; // the region's origin in the frame
    qint64 top = 0;
    qint64 width = 0;
    qint64 height = 0;
};

// The B, G and R values at region position (x, y); |x| and |y| must be far
// below the range of 64-bit integers.
inline std::array<double, 3> bilinear(const platform::BgraFrame& frame, const Searched& region, double x, double y)
{
    const double x0 = std::floor(x);
    const double y0 = std::floor(y);
    const double fx = x - x0;
    const double fy = y - y0;
    const auto pixel = [&](qint64 column, qint64 row) -> const std::uint8_t* {
        if (column < 0 || column >= region.width || row < 0 || row >= region.height)
            return nullptr;
        const qint64 frameColumn = column + region.left;
        const qint64 frameRow = row + region.top;
        if (frameColumn < 0 || frameColumn >= frame.width() || frameRow < 0 || frameRow >= frame.height())
            return nullptr;
        return frame.row(int(frameRow)) + 4 * frameColumn;
    };
    const auto column = qint64(x0);
    const auto row = qint64(y0);
    const std::uint8_t* p00 = pixel(column, row);
    const std::uint8_t* p10 = pixel(column + 1, row);
    const std::uint8_t* p01 = pixel(column, row + 1);
    const std::uint8_t* p11 = pixel(column + 1, row + 1);
    std::array<double, 3> values {};
    for (int channel = 0; channel < 3; ++channel) {
        const double v00 = p00 ? p00[channel] : 0;
        const double v10 = p10 ? p10[channel] : 0;
        const double v01 = p01 ? p01[channel] : 0;
        const double v11 = p11 ? p11[channel] : 0;
        values[channel] = (1 - fy) * ((1 - fx) * v00 + fx * v10) + fy * ((1 - fx) * v01 + fx * v11);
    }
    return values;
}

// `value` (0 ... 1) rounded once, halves to even, to the nearest half-precision
// number, returned as the float that holds it exactly. Going through float first
// would round twice and now and then land one half-precision step off.
inline float toHalf(double value)
{
    constexpr double smallestNormal = 1.0 / 16384; // 2^-14
    if (value < smallestNormal) {
        constexpr double step = 1.0 / 16777216; // 2^-24, the spacing of half-precision subnormals
        return float(std::nearbyint(value / step) * step);
    }
    // Keep 10 of the 52 fraction bits; a carry into the exponent is the next binade's first value.
    constexpr int dropped = 52 - 10;
    auto bits = std::bit_cast<std::uint64_t>(value);
    const std::uint64_t odd = (bits >> dropped) & 1;
    bits += (std::uint64_t(1) << (dropped - 1)) - 1 + odd;
    bits &= ~((std::uint64_t(1) << dropped) - 1);
    return float(std::bit_cast<double>(bits));
}

} // namespace veltrin::sampling
