#pragma once
// Registers the achievements views in the QML module "Veltrin.Achievements"
// 1.0: the section AchievementsSection (with its LayoutSwitch), the items
// AchievementBoard, RisingNumber and Knob, the section's state
// AchievementsSectionState, and the singletons Badges (the earned badges),
// Stickers (the sticker art) and Defaults (the user settings the section
// reads and stores its layout in), which the section binds to. The three
// objects are the composition root's and must outlive every engine. Main
// thread, before loading QML; once per process.

namespace veltrin {

class Achievements;
class Stickers;

namespace platform {
class Defaults;
}

void registerAchievementsQmlTypes(Achievements& achievements, Stickers& stickers, platform::Defaults& defaults);

} // namespace veltrin
