#include "ui/Ease.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace veltrin::ease {
namespace {

double clamp01(double x)
{
    return x >= 0 && x <= 1 ? x : (x > 1 ? 1.0 : 0.0);
}

} // namespace

double clamp(double x, double lower, double upper)
{
    if (std::isnan(x))
        return std::min(lower, upper);
    return std::min(std::max(x, lower), upper);
}

double ease(double x)
{
    const double c = clamp01(x);
    return c * c * (3 - 2 * c);
}

double span(double x, double a, double b)
{
    // (x − a) / 0 is ±inf or NaN, which clamp01 turns into 1 above a and 0 at or below it.
    return ease((x - a) / (b - a));
}

double out(double x, double power)
{
    return 1 - std::pow(1 - clamp01(x), power);
}

double lerp(double a, double b, double t)
{
    return a + (b - a) * t;
}

double speaking(double x)
{
    return (0.3 * std::sin(2.3 * x + 1) + 0.7) * std::pow(0.5 - 0.5 * std::cos(x * std::numbers::pi * 2 * 1.9), 0.8);
}

double quintic(double x)
{
    const double c = clamp01(x);
    return c * c * c * (c * (6 * c - 15) + 10);
}

} // namespace veltrin::ease
