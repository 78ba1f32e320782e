#pragma once
// The board's two layouts, in the order of the layout switch's buttons, and
// the "achievementsLayout" setting that keeps the choice: the raw value, and
// grid when the key is missing or holds any other text. Pure values.

#include "schemas/StoredEnumeration.hpp"

#include <QString>

namespace veltrin {

namespace platform {
class Defaults;
}

enum class AchievementsLayout { grid, showcase };

namespace achievementsLayout {

inline const QString key = QStringLiteral("achievementsLayout");
inline constexpr StoredRawValues<AchievementsLayout, 2> rawValues { { u"grid", u"showcase" } };

// "Grid", "Showcase": the button's tooltip and accessible name.
[[nodiscard]] QString name(AchievementsLayout layout);
// The icon name of the button's symbol.
[[nodiscard]] QString symbol(AchievementsLayout layout);
// The layout a stored text names, grid for anything else.
[[nodiscard]] AchievementsLayout from(const QString& raw);
[[nodiscard]] AchievementsLayout stored(const platform::Defaults& defaults);
void store(platform::Defaults& defaults, AchievementsLayout layout);

} // namespace achievementsLayout
} // namespace veltrin
