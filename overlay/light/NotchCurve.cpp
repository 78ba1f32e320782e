/*
 * Passes only finite durations above zero; NaN fails the test too.
 */
#include "overlay/light/NotchCurve.hpp"

#include <cmath>

namespace veltrin {

bool NotchCurve::animates() const
{
    return std::isfinite(duration) && duration > 0;
}

} // namespace veltrin
