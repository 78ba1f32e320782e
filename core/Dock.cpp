/*
 * Reads one boolean setting and puts shown in its place when there is none.
 */
#include "core/Dock.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin::dock {

bool stored(const platform::Defaults& defaults)
{
    return defaults.boolean(key).value_or(shown);
}

} // namespace veltrin::dock
