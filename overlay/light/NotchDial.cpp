/*
 * Integrates the dial's speed in closed form, and makes each change of speed the start of a new
 * ramp.
 */
#include "overlay/light/NotchDial.hpp"

namespace veltrin {

double NotchDial::turned(double time) const
{
    const double u = time - since;
    if (u < ramp)
        return phase + was * u + (speed - was) * u * u / (2 * ramp);
    return phase + (was + speed) * 0.5 * ramp + speed * (u - ramp);
}

void NotchDial::listen(bool on, double time)
{
    const double target = on ? listening : idle;
    if (speed == target)
        return;
    const double u = time - since;
    // Must come before the lines below, since turned() reads the old was, since and speed.
    phase = turned(time);
    was = u < ramp ? was + u * (speed - was) / ramp : speed;
    since = time;
    speed = target;
}

} // namespace veltrin
