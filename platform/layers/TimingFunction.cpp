#include "platform/layers/TimingFunction.hpp"

#include <algorithm>
#include <cmath>

namespace veltrin::platform {
namespace {

// One coordinate of the cubic with end points 0 and 1 and controls p1, p2.
double bezier(double t, double p1, double p2)
{
    const double u = 1.0 - t;
    return 3.0 * u * u * t * p1 + 3.0 * u * t * t * p2 + t * t * t;
}

double slope(double t, double p1, double p2)
{
    const double u = 1.0 - t;
    return 3.0 * u * u * p1 + 6.0 * u * t * (p2 - p1) + 3.0 * t * t * (1.0 - p2);
}

} // namespace

TimingFunction TimingFunction::named(const QString& name)
{
    if (name == QLatin1StringView("easeIn"))
        return easeIn();
    if (name == QLatin1StringView("easeOut"))
        return easeOut();
    if (name == QLatin1StringView("easeInEaseOut"))
        return easeInEaseOut();
    if (name == QLatin1StringView("default"))
        return standard();
    return linear();
}

double TimingFunction::value(double x) const
{
    x = std::clamp(x, 0.0, 1.0);
    if (isLinear())
        return x;
    // Newton steps from x itself, then bisection where the slope is too flat;
    // x(t) is monotonic for control x values in 0…1.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(t, m_x1, m_x2) - x;
        if (std::abs(error) < 1e-9)
            return bezier(t, m_y1, m_y2);
        const double d = slope(t, m_x1, m_x2);
        if (std::abs(d) < 1e-6)
            break;
        t -= error / d;
    }
    double lo = 0.0;
    double hi = 1.0;
    t = x;
    for (int i = 0; i < 60; ++i) {
        const double current = bezier(t, m_x1, m_x2);
        if (std::abs(current - x) < 1e-10)
            break;
        (current < x ? lo : hi) = t;
        t = (lo + hi) / 2.0;
    }
    return bezier(t, m_y1, m_y2);
}

} // namespace veltrin::platform
