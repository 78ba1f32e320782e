#pragma once
// Whether the windows show in the taskbar and the window switcher: the
// boolean setting "dockIcon", shown when absent or not a boolean. Any thread.

#include <QString>

namespace veltrin {

namespace platform {
class Defaults;
}

namespace dock {

inline const QString key = QStringLiteral("dockIcon");
inline constexpr bool shown = true;

[[nodiscard]] bool stored(const platform::Defaults& defaults);

} // namespace dock
} // namespace veltrin
