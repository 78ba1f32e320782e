#include "platform/input/KeySource.hpp"

namespace veltrin::platform {

KeySource::~KeySource() = default;

} // namespace veltrin::platform
