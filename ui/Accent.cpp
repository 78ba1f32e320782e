/*
 * Reads the accent choice from the user defaults and turns an accent into a colour, with light and
 * dark variants for those taken from the platform's named colours.
 */
#include "ui/Accent.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/ui/NamedColors.hpp"

namespace veltrin::accent {

QColor color(Accent accent, bool dark)
{
    switch (accent) {
    case Accent::jade:
        // Jade is one fixed colour, so `dark` has no effect on it.
        return QColor(0, 135, 90);
    case Accent::orange:
        return platform::namedColor(platform::NamedColor::orange, dark);
    case Accent::pink:
        return platform::namedColor(platform::NamedColor::pink, dark);
    case Accent::purple:
        return platform::namedColor(platform::NamedColor::purple, dark);
    }
    // Reached only by a value outside the enumerators, such as a cast integer.
    return platform::namedColor(platform::NamedColor::pink, dark);
}

Accent stored(const platform::Defaults& defaults)
{
    const std::optional<QString> raw = defaults.string(key);
    return raw ? rawValues.from(*raw).value_or(defaultValue) : defaultValue;
}

} // namespace veltrin::accent
