#pragma once
// The burst of animated emoji below the notch when an achievement is
// celebrated: a tree of plain layers whose every move is computed once, up
// front, as keyframe animations starting at a media time, so no code runs
// while the emoji fly. Each particle with artwork gets one 100-point sprite
// layer with two animations: "emoji" flips through its sprite sheet's
// rectangles from began + 0.42 s on, forever, each particle out of step by
// its phase; "flight" moves, scales and fades it over 2.02 s, holding its
// first sample before and its last after.
//
// A particle whose emoji has no sheet, or whose sheet holds no rectangle, is
// left out; the others fly as usual. Main thread, like layers.

#include "achievements/CelebrationBurst.hpp"
#include "achievements/CelebrationEmoji.hpp"
#include "achievements/CelebrationFrames.hpp"
#include "platform/layers/Layer.hpp"

#include <QMap>
#include <QSizeF>

#include <memory>

namespace veltrin {

struct NotchCelebration {
    using Artwork = QMap<CelebrationEmoji, std::shared_ptr<const CelebrationFrames>>;

    static constexpr double duration = CelebrationBurst::fadeEnd; // seconds of the flight
    static constexpr double width = 760; // points
    static constexpr int samplesPerSecond = 60;

    // The burst window's size for a notch of `notch`.
    [[nodiscard]] static QSizeF canvas(QSizeF notch);
    // The root layer, of canvas(notch), holding one layer per particle with
    // artwork. `began` is the media time the flight starts at.
    [[nodiscard]] static std::shared_ptr<platform::Layer> layers(
        const CelebrationBurst& burst, const Artwork& artwork, QSizeF notch, double began);
};

} // namespace veltrin
