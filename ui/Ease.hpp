#pragma once
// The easing and interpolation functions of the scenes. clamp01(x) is x in
// 0…1, 0 below or for NaN, 1 above. Pure, any thread.

namespace veltrin::ease {

// max(x, lower), then min with upper; NaN gives min(lower, upper).
[[nodiscard]] double clamp(double x, double lower = 0.0, double upper = 1.0);
// Smoothstep of clamp01(x).
[[nodiscard]] double ease(double x);
// ease((x − a) / (b − a)): 0 up to a, 1 from b on; for a = b, 0 up to a and 1 after.
[[nodiscard]] double span(double x, double a, double b);
// 1 − (1 − clamp01(x))^power.
[[nodiscard]] double out(double x, double power = 3.0);
// a + (b − a)·t, t not limited.
[[nodiscard]] double lerp(double a, double b, double t);
// A pulsing voice-like level in 0…1, 1.9 pulses per unit of x.
[[nodiscard]] double speaking(double x);
// Smootherstep of clamp01(x).
[[nodiscard]] double quintic(double x);

} // namespace veltrin::ease
