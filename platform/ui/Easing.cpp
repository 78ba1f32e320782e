/*
 * Appends the fixed end point (1, 1) to two control points.
 */
#include "platform/ui/Easing.hpp"

namespace veltrin::platform::easing {

QList<qreal> bezierSpline(double x1, double y1, double x2, double y2)
{
    return { x1, y1, x2, y2, 1.0, 1.0 };
}

} // namespace veltrin::platform::easing
