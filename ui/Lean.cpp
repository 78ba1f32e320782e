/*
 * Turns a pointer position into a tilt target.
 */
#include "ui/Lean.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin {

Lean Lean::at(const QPointF& point, const QSizeF& size)
{
    Lean lean;
    lean.hovering = true;
    if (size.width() <= 0 || size.height() <= 0)
        return lean;
    const double u = std::clamp(point.x() / size.width(), 0.0, 1.0);
    const double v = std::clamp(point.y() / size.height(), 0.0, 1.0);
    // At (50, 50) on a 200 × 100 card, u is 0.25 and v is 0.5, so `way` is (0.5, 0).
    lean.way = QSizeF(1 - 2 * u, 1 - 2 * v);
    // A corner gives √2, capped to 1.
    lean.hard = std::min(1.0, std::hypot(lean.way.width(), lean.way.height()));
    return lean;
}

} // namespace veltrin
