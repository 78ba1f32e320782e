#include "core/Marks.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin::marks {

Marks stored(const platform::Defaults& defaults)
{
    if (const auto text = defaults.string(key)) {
        if (const auto known = rawValues.from(*text))
            return *known;
    }
    return defaultValue;
}

} // namespace veltrin::marks
