/*
 * Compares the stored text with the shared raw value table, never with a second spelling.
 */
#include "core/Source.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin::source {

Source current(const platform::Defaults& defaults)
{
    if (defaults.string(key) == rawValues.rawValue(Source::audio))
        return Source::audio;
    return Source::automatic;
}

} // namespace veltrin::source
