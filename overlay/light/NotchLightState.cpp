/*
 * Swaps the motions for fresh ones, which drops runs in flight at once instead of easing them
 * back, and reports whether one of them still has a run.
 */
#include "overlay/light/NotchLightState.hpp"

namespace veltrin {

void NotchLightState::reset(double time)
{
    pose = NotchMotion<8>(NotchPose {}.vector());
    opacity = NotchMotion<2>();
    levels = NotchMotion<4>();
    groups = NotchMotion<4>();
    glyph = NotchMotion<2>(restingGlyph);
    disc = NotchMotion<2>(restingDisc);
    dial = NotchDial::at(time);
}

bool NotchLightState::isMoving() const
{
    return pose.isMoving() || opacity.isMoving() || levels.isMoving() || groups.isMoving() || glyph.isMoving()
        || disc.isMoving();
}

} // namespace veltrin
