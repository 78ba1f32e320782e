#pragma once
// The timing curves views animate with, with fixed control points (Qt's
// named easing curves have other control points, so views never use them). For QML each curve is also a bezierCurve
// list for `easing.type: Easing.BezierSpline`. Pure, any thread.

#include "platform/layers/TimingFunction.hpp"

#include <QList>

namespace veltrin::platform::easing {

// The standard ease-out, ease-in, ease-in-ease-out and default curves.
inline constexpr TimingFunction easeOut { 0.0, 0.0, 0.58, 1.0 };
inline constexpr TimingFunction easeIn { 0.42, 0.0, 1.0, 1.0 };
inline constexpr TimingFunction easeInOut { 0.42, 0.0, 0.58, 1.0 };
inline constexpr TimingFunction standard { 0.25, 0.1, 0.25, 1.0 };
// The accent sweep's curve.
inline constexpr TimingFunction sweep { 0.45, 0.05, 0.35, 1.0 };

// [x1, y1, x2, y2, 1, 1]: the form QML's BezierSpline easing takes.
[[nodiscard]] QList<qreal> bezierSpline(double x1, double y1, double x2, double y2);

} // namespace veltrin::platform::easing
