/*
 * Gives each layout its button texts and moves the choice between the enum and its stored raw
 * value, with grid as the answer for a missing or unknown text.
 */
#include "achievements/AchievementsLayout.hpp"

#include "platform/core/Defaults.hpp"

namespace veltrin::achievementsLayout {

QString name(AchievementsLayout layout)
{
    return layout == AchievementsLayout::showcase ? QStringLiteral("Showcase") : QStringLiteral("Grid");
}

QString symbol(AchievementsLayout layout)
{
    return layout == AchievementsLayout::showcase ? QStringLiteral("sidebar.right") : QStringLiteral("square.grid.2x2");
}

AchievementsLayout from(const QString& raw)
{
    return rawValues.from(raw).value_or(AchievementsLayout::grid);
}

AchievementsLayout stored(const platform::Defaults& defaults)
{
    return from(defaults.string(key).value_or(QString()));
}

void store(platform::Defaults& defaults, AchievementsLayout layout)
{
    // Stores the raw "showcase", not the tooltip's "Showcase", so rewording a button cannot orphan
    // stored choices.
    defaults.set(key, rawValues.rawValue(layout));
}

} // namespace veltrin::achievementsLayout
