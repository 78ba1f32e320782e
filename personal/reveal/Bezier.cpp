/*
 * Evaluates an easing curve in two steps: find the parameter whose x is the one asked for, then
 * take y there.
 */
#include "personal/reveal/Bezier.hpp"

#include <cmath>

namespace veltrin {

double Bezier::operator()(double x) const
{
    if (!(x > 0))
        return 0;
    if (x >= 1)
        return 1;
    const auto cubic = [](double p1, double p2, double u) {
        return 3 * p1 * u * (1 - u) * (1 - u) + 3 * p2 * u * u * (1 - u) + u * u * u;
    };
    // The first guess is x itself. Halving works only while the curve's x rises with the
    // parameter, as it does with x1 and x2 within 0…1.
    double low = 0, high = 1, u = x;
    for (int round = 0; round < 26; ++round) {
        const double at = cubic(m_x1, m_x2, u);
        if (std::abs(at - x) < 0.00001)
            break;
        if (at < x)
            low = u;
        else
            high = u;
        u = (low + high) / 2;
    }
    return cubic(m_y1, m_y2, u);
}

} // namespace veltrin
