/*
 * Maps a time in seconds to the progress, opacity, spacing, offset and scale of the welcome step's
 * elements, keeping no state between calls. `entrance` and `pop` each run `track` twice, once on
 * an eased curve for movement and once linearly for the shorter fade, and the other functions
 * scale those results.
 */
#include "onboarding/welcome/WelcomeMotion.hpp"

#include "platform/layers/TimingFunction.hpp"

namespace veltrin {

namespace {

// 0 through the hold, then `curve` over `rise`, 1 after.
double track(double t, double hold, double rise, const platform::TimingFunction& curve)
{
    if (t <= hold)
        return 0;
    // Returning the ends as constants makes the resting state exactly 1, whatever the curve
    // computes.
    if (t >= hold + rise)
        return 1;
    return curve.value((t - hold) / rise);
}

constexpr platform::TimingFunction entranceCurve { 0.2, 0.8, 0.2, 1.0 };
constexpr platform::TimingFunction popCurve { 0.2, 0.9, 0.3, 1.12 };
constexpr double popRise = 0.46;

double popHold(int index)
{
    // Index 0 starts at 0.04 s and index 5 at 0.34 s.
    return 0.04 + 0.06 * index;
}

} // namespace

WelcomeMotion::Frame WelcomeMotion::entrance(double t)
{
    return { track(t, delay, duration, entranceCurve),
        track(t, delay, duration / 1.7, platform::TimingFunction::linear()) };
}

WelcomeMotion::Frame WelcomeMotion::pop(double t, int index)
{
    return { track(t, popHold(index), popRise, popCurve),
        track(t, popHold(index), popRise / 3, platform::TimingFunction::linear()) };
}

double WelcomeMotion::entranceTracking(double t, double size, double tracking, bool reduceMotion)
{
    // At size 32 the spacing starts 0.608 wider and loses that as progress nears 1.
    return reduceMotion ? tracking : tracking + (1 - entrance(t).progress) * size * 0.019;
}

double WelcomeMotion::entranceOffset(double t, bool reduceMotion)
{
    return reduceMotion ? 0 : (1 - entrance(t).progress) * 14;
}

double WelcomeMotion::entranceOpacity(double t, bool shown, bool reduceMotion)
{
    if (reduceMotion)
        return 1;
    return shown ? entrance(t).opacity : 0;
}

QPointF WelcomeMotion::popScale(double t, int index, double initialScale, bool reduceMotion)
{
    if (reduceMotion)
        return { 1, 1 };
    // An initial scale of 0 counts as given, so the element then grows from nothing.
    const double sx = initialScale >= 0 ? initialScale : 0.35;
    const double sy = initialScale >= 0 ? initialScale : 0.6;
    const double p = pop(t, index).progress;
    // Progress may pass 1, and the scale follows: 1.01 from 0.35 gives 1.0065.
    return { sx + (1 - sx) * p, sy + (1 - sy) * p };
}

double WelcomeMotion::popOpacity(double t, int index, bool shown, bool reduceMotion)
{
    if (reduceMotion)
        return 1;
    return shown ? pop(t, index).opacity : 0;
}

} // namespace veltrin
