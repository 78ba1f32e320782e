/*
 * Evaluates a damped spring from the exact solution of its equation instead of stepping through
 * time. Motion picks the regime from the damping ratio and solves for coefficients that give
 * displacement −1 and the initial velocity at t = 0. value() shifts that displacement by 1, and
 * settlingDuration() samples it until bound() shows that no later sample can matter.
 */
#include "platform/layers/SpringCurve.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace veltrin::platform {
namespace {

constexpr double settledWithin = 0.001;
constexpr double longestSettle = 120.0; // seconds; the scan gives up there

// The displacement from the target (−1 at the start) and a bound on its size
// that only shrinks with time, for the three regimes of the spring.
struct Motion {
    enum { under, critical, over } regime;
    double w0, zeta, wd = 0, a = -1, b = 0, r1 = 0, r2 = 0, c1 = 0, c2 = 0;

    explicit Motion(const SpringCurve& s)
        : w0(std::sqrt(s.stiffness / s.mass))
        , zeta(s.damping / (2.0 * std::sqrt(s.stiffness * s.mass)))
    {
        const double v0 = s.initialVelocity;
        // The narrow band around 1 goes to the critical form, because wd and r2 − r1 approach zero
        // there and both are divisors. The default spring has w0 = 10 and zeta = 0.5, so wd is
        // about 8.66 and b about −0.577.
        if (zeta < 1.0 - 1e-9) {
            regime = under;
            wd = w0 * std::sqrt(1.0 - zeta * zeta);
            b = (v0 + zeta * w0 * a) / wd;
        } else if (zeta <= 1.0 + 1e-9) {
            regime = critical;
            b = v0 + w0 * a;
        } else {
            regime = over;
            const double root = std::sqrt(zeta * zeta - 1.0);
            r1 = -w0 * (zeta - root);
            r2 = -w0 * (zeta + root);
            c2 = (v0 + r1) / (r2 - r1);
            c1 = -1.0 - c2;
        }
    }

    [[nodiscard]] double displacement(double t) const
    {
        switch (regime) {
        case under:
            return std::exp(-zeta * w0 * t) * (a * std::cos(wd * t) + b * std::sin(wd * t));
        case critical:
            return std::exp(-w0 * t) * (a + b * t);
        case over:
            return c1 * std::exp(r1 * t) + c2 * std::exp(r2 * t);
        }
        return 0.0;
    }

    // An upper bound of |displacement(s)| for every s ≥ t.
    [[nodiscard]] double bound(double t) const
    {
        switch (regime) {
        case under:
            // hypot(a, b) is the amplitude of the combined sine and cosine.
            return std::exp(-zeta * w0 * t) * std::hypot(a, b);
        case critical:
            // e^{-w0 s}(|a| + |b| s) only decreases once w0 · s ≥ 1.
            if (w0 * t < 1.0)
                return std::numeric_limits<double>::infinity();
            return std::exp(-w0 * t) * (std::abs(a) + std::abs(b) * t);
        case over:
            return std::abs(c1) * std::exp(r1 * t) + std::abs(c2) * std::exp(r2 * t);
        }
        return 0.0;
    }
};

} // namespace

double SpringCurve::value(double t) const
{
    if (t <= 0)
        return 0.0;
    return 1.0 + Motion(*this).displacement(t);
}

double SpringCurve::settlingDuration() const
{
    const Motion motion(*this);
    constexpr double step = 0.001;
    double lastOutside = -1.0;
    // An oscillating spring crosses the target many times, so one sample within tolerance proves
    // nothing; the scan keeps the last one outside. Without damping the bound never shrinks, and
    // the scan runs to its limit of 120 s.
    for (int i = 0; i * step <= longestSettle; ++i) {
        const double t = i * step;
        if (motion.bound(t) < settledWithin)
            break;
        if (std::abs(motion.displacement(t)) >= settledWithin)
            lastOutside = t;
    }
    return lastOutside < 0.0 ? 0.0 : lastOutside + step;
}

SpringCurve SpringCurve::fromResponse(double response, double dampingFraction, double mass)
{
    SpringCurve s;
    s.mass = mass;
    // A response of 0.5 with fraction 1 and mass 1 gives a stiffness near 157.9 and a damping near
    // 25.1. The response must not be zero, as both formulas divide by it.
    s.stiffness = std::pow(2.0 * std::numbers::pi / response, 2.0) * mass;
    s.damping = 4.0 * std::numbers::pi * dampingFraction * mass / response;
    return s;
}

} // namespace veltrin::platform
