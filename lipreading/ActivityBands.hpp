#pragma once
// The three bands of the level meter: how many there are, their silent value,
// how a band array of any length folds into three groups, and how the audio
// bands blend with the mouth bands.
//
// Contract
// - Pure functions, callable from any thread.
// - Every band they give lies in 0 ... 1; a negative value or a NaN counts as
//   0 and a value of 1 or more as 1.

#include <array>
#include <span>

namespace veltrin::ActivityBands {

inline constexpr int count = 3;

using Bands = std::array<double, count>;

// The meter at rest, and the value the bands return to when a take starts or ends.
inline constexpr Bands silence { 0, 0, 0 };

// Group g is the mean of the clamped values at positions n·g/3 up to, not
// including, n·(g+1)/3 (integer division); an empty group is 0.
[[nodiscard]] Bands groups(std::span<const double> bands);

struct Blend {
    Bands bands;
    double audioShare; // 0 ... 1, the audio's part of each band
};

// Audio weighs three times as much as mouth movement: the share of the audio
// is A / (A + V) with A three times the loudest audio group and V the largest
// mouth group, or 1 when the mouth does not move.
[[nodiscard]] Blend blend(std::span<const double> audio, std::span<const double> video);

} // namespace veltrin::ActivityBands
