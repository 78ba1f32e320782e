#pragma once
// Registers the achievements views in the QML module "Veltrin.Achievements"
// 1.0: the section AchievementsSection (with its LayoutSwitch), the items
// AchievementBoard, RisingNumber and Knob, the section's state
// AchievementsSectionState, and the singletons Badges (the earned badges)
// and Stickers (the sticker art), which the section binds to. The two
// objects are the composition root's and must outlive every engine. Main
// thread, before loading QML; once per process.

namespace veltrin {

class Achievements;
class Stickers;

void registerAchievementsQmlTypes(Achievements& achievements, Stickers& stickers);

} // namespace veltrin
