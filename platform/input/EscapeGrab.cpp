/*
 * Defines the destructor through which a grab's owner releases it.
 */
#include "platform/input/EscapeGrab.hpp"

namespace veltrin::platform {

EscapeGrab::~EscapeGrab() = default;

} // namespace veltrin::platform
