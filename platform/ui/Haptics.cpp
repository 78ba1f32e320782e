/*
 * The empty body lets callers tap without checking for a device.
 */
#include "platform/ui/Haptics.hpp"

namespace veltrin::platform {

void DesktopHaptics::tap()
{
}

} // namespace veltrin::platform
