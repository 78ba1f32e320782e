/*
 * Maps the stored text to a theme, falling back twice: nothing stored, or text unknown.
 */
#include "core/Theme.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin::theme {

Theme stored(const platform::Defaults& defaults)
{
    const std::optional<QString> raw = defaults.string(key);
    return raw ? rawValues.from(*raw).value_or(defaultValue) : defaultValue;
}

} // namespace veltrin::theme
