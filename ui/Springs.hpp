#pragma once
// Spring helpers for layer properties (stiffness 190, mass 1):
// - Springy values: numbers (double), points and sizes, with a zero, a
//   difference and a threshold below which a difference is not animated
//   (|x| < 0.0005 for numbers, |x| + |y| < 0.001 for points and sizes).
// - push(): one additive spring from the old to the new value, under no key,
//   so springs pile up and retargeting never jumps. The caller has already
//   set the model value to the new value.
// - settle(): one absolute spring from what is on screen to a target, under
//   the key path as its key, replacing an earlier settle.
// - Springs::lasting(): the duration of additive springs of a damping, the
//   settling duration capped at 0.6 s, computed once per damping.
// Main thread only.

#include "platform/layers/Layer.hpp"

#include <QVariant>

namespace veltrin {

namespace springy {
// The zero of `like`'s type; invalid for a type that is not springy.
[[nodiscard]] QVariant zero(const QVariant& like);
// a − b, or invalid when the types differ or are not springy.
[[nodiscard]] QVariant difference(const QVariant& a, const QVariant& b);
[[nodiscard]] bool negligible(const QVariant& value);
} // namespace springy

namespace Springs {
inline constexpr double stiffness = 190.0;
inline constexpr double longestAdditive = 0.6; // seconds
[[nodiscard]] double lasting(double damping);
} // namespace Springs

void push(
    platform::Layer& layer, const QString& keyPath, const QVariant& oldValue, const QVariant& newValue, double damping);
void settle(platform::Layer& layer, const QString& keyPath, double target, double damping);

} // namespace veltrin
