#pragma once
// The appearance the user picks: follow the desktop, always light or always
// dark. Stored in the user defaults as its raw value under "theme"; a text
// that is none of the raw values (compared exactly) reads as `system`, and is
// left as it is. Pure, any thread.

#include "schemas/StoredEnumeration.hpp"

#include <optional>

namespace veltrin {

namespace platform {
class Defaults;
}

enum class Theme { system, light, dark };

namespace theme {

inline const QString key = QStringLiteral("theme");
inline constexpr Theme defaultValue = Theme::system;
inline constexpr StoredRawValues<Theme, 3> rawValues { { u"System", u"Light", u"Dark" } };

// The application's own choice of dark: none follows the desktop.
[[nodiscard]] constexpr std::optional<bool> dark(Theme theme)
{
    switch (theme) {
    case Theme::light:
        return false;
    case Theme::dark:
        return true;
    case Theme::system:
        break;
    }
    return std::nullopt;
}

// The stored setting, or the default.
[[nodiscard]] Theme stored(const platform::Defaults& defaults);

} // namespace theme
} // namespace veltrin
