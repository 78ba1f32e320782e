#pragma once
// The damped spring of the layers' spring animations, in closed form:
// m·x'' + c·x' + k·x = 0, moving a fraction from 0 (the start) to 1 (the
// target) with an initial velocity in fractions per second. Under-, critically
// and over-damped springs are all exact. Plain value, any thread.

namespace veltrin::platform {

struct SpringCurve {
    double mass = 1.0; // > 0
    double stiffness = 100.0; // k > 0
    double damping = 10.0; // c ≥ 0
    double initialVelocity = 0.0;

    // The fraction of the way at `seconds` after the start (0 before it).
    [[nodiscard]] double value(double seconds) const;
    // The time after which the spring stays within 0.1 % of the way from its
    // target; 0 for a spring that never leaves it.
    [[nodiscard]] double settlingDuration() const;

    // The spring of a perceptual response (seconds for one period of the
    // undamped spring) and damping fraction: k = (2π / r)² · m, c = 4π·ζ·m / r.
    [[nodiscard]] static SpringCurve fromResponse(double response, double dampingFraction, double mass = 1.0);
    // A critically damped spring of that response.
    [[nodiscard]] static SpringCurve critical(double response) { return fromResponse(response, 1.0); }
};

} // namespace veltrin::platform
