#pragma once
// The thirteen emoji of the celebrations: the first twelve are the emoji of
// achievement rules 1 to 12, in order; party (`cheer`) is the generic
// celebration emoji that accompanies every badge. A case's raw value names
// its animation in the celebration package and its sheet in the cache, so the
// raw values are stored: never rename them. Pure values, any thread.

#include <QString>
#include <QStringView>

#include <array>
#include <optional>

namespace veltrin {

enum class CelebrationEmoji {
    hatchingChick,
    speakingHead,
    compass,
    studioMicrophone,
    seedling,
    fire,
    heartOnFire,
    performingArts,
    medal,
    parrot,
    shushing,
    books,
    party,
};

namespace celebration {

// Every case, in declaration order.
inline constexpr std::array<CelebrationEmoji, 13> allCases { CelebrationEmoji::hatchingChick,
    CelebrationEmoji::speakingHead, CelebrationEmoji::compass, CelebrationEmoji::studioMicrophone,
    CelebrationEmoji::seedling, CelebrationEmoji::fire, CelebrationEmoji::heartOnFire, CelebrationEmoji::performingArts,
    CelebrationEmoji::medal, CelebrationEmoji::parrot, CelebrationEmoji::shushing, CelebrationEmoji::books,
    CelebrationEmoji::party };

inline constexpr CelebrationEmoji cheer = CelebrationEmoji::party;

// "hatching-chick", "speaking-head", … "party".
[[nodiscard]] QString rawValue(CelebrationEmoji emoji);
// The case whose raw value is exactly `rawValue`, else none.
[[nodiscard]] std::optional<CelebrationEmoji> from(QStringView rawValue);
// The emoji's text: one or more Unicode scalars (U+1F423 for hatchingChick).
[[nodiscard]] QString symbol(CelebrationEmoji emoji);

} // namespace celebration
} // namespace veltrin
