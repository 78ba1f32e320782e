#pragma once
// An easing curve: the cubic Bézier from (0, 0) to (1, 1) with control points
// (x1, y1) and (x2, y2), read as y of x. 0 up to x = 0 (and for NaN), 1 from
// x = 1; in between the curve's parameter is found by bisection (at most 26
// rounds, to within 0.00001 in x). Control points with y beyond 0…1 let the
// curve overshoot. Pure, any thread.

namespace veltrin {

class Bezier {
public:
    constexpr Bezier(double x1, double y1, double x2, double y2)
        : m_x1(x1)
        , m_y1(y1)
        , m_x2(x2)
        , m_y2(y2)
    {
    }

    [[nodiscard]] double operator()(double x) const;

private:
    double m_x1, m_y1, m_x2, m_y2;
};

} // namespace veltrin
