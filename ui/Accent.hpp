#pragma once
// The user's accent colour setting, stored in the user defaults as its raw
// value under "accent"; pink when missing or unreadable. Pure, any thread.

#include "schemas/StoredEnumeration.hpp"

#include <QColor>

namespace veltrin {

namespace platform {
class Defaults;
}

enum class Accent { jade, orange, pink, purple };

namespace accent {

inline const QString key = QStringLiteral("accent");
inline constexpr Accent defaultValue = Accent::pink;
inline constexpr StoredRawValues<Accent, 4> rawValues { { u"Jade", u"Orange", u"Pink", u"Purple" } };

// Jade is sRGB 0/135/90; the others are the named colours of those names.
[[nodiscard]] QColor color(Accent accent, bool dark = false);
// The stored setting, or the default.
[[nodiscard]] Accent stored(const platform::Defaults& defaults);

} // namespace accent
} // namespace veltrin
