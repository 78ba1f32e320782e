#pragma once
// One achievement on the board as a card: a rounded panel that tilts toward
// the pointer (LeanRig) with the sticker near the top, the number strip
// ("07", and "NEW" for a new badge) and the title with its subtitle below. A
// locked card shows a dashed outline, the emoji's flat silhouette and
// placeholder bars where the text would be. When a card that showed an
// achievement locked is shown it unlocked, animated, the sticker slaps down
// (0.5 s, overshooting), the placeholders fade out and the text fades in
// (0.4 s after 0.2 s), sparks burst from the sticker, and 0.6 s later the
// placeholders are hidden unless the card shows a locked badge again.
//
// Tree: the owner adds `rig.root()`; the rig's face holds, bottom to top,
// the panel's base and wash, silhouette, outline, bars, slap (holding the
// sticker), words, head. The board's space runs downward.
//
// Contract
// - Main thread only. Made by make() (the delayed end of an unlock holds the
//   card weakly).
// - show() compares one key of everything it shows (the achievement, the
//   rectangle, the art object and the palette's key) and does nothing for an
//   unchanged one.

#include "achievements/Achievement.hpp"
#include "achievements/CardStyle.hpp"
#include "achievements/Sticker.hpp"
#include "platform/layers/ShapeLayer.hpp"
#include "ui/LeanRig.hpp"
#include "ui/Palette.hpp"
#include "ui/Panel.hpp"

#include <array>
#include <memory>
#include <optional>

namespace veltrin {

class CardLayers : public std::enable_shared_from_this<CardLayers> {
    struct Private { };

public:
    // The resting turn of the sticker, degrees, by achievement number.
    static constexpr std::array<double, 12> turns { -6, 4, -3, 7, -5, 3, 6, -4, 5, -7, 2, -3 };
    [[nodiscard]] static double turnOf(int number);

    [[nodiscard]] static std::shared_ptr<CardLayers> make(const CardStyle& style, int number);
    CardLayers(Private, const CardStyle& style, int number);

    // The sticker's values that follow the lean, for the rig.
    [[nodiscard]] static std::vector<LeanRig::Move> moves(const Sticker& sticker, double unit);

    void show(const Achievement& achievement, const QRectF& rect, const std::shared_ptr<const StickerArt>& art,
        const Palette& palette, bool animated);
    void unlock(const Palette& palette);
    void lean(const Lean& target);

    [[nodiscard]] const std::optional<Achievement>& achievement() const { return m_achievement; }

    const CardStyle style;
    const int number;
    Sticker sticker;
    LeanRig rig;
    Panel panel;
    std::shared_ptr<platform::Layer> head, words, slap;
    std::shared_ptr<platform::ShapeLayer> outline, bars;
    std::shared_ptr<platform::Layer> silhouette;

private:
    void layOut(const Achievement& achievement, const QRectF& rect, const std::shared_ptr<const StickerArt>& art,
        const Palette& palette, bool animated, const std::optional<Achievement>& previous, bool unlocking);

    std::optional<Achievement> m_achievement;
    QString m_drawn;
    Lean m_lean;
};

} // namespace veltrin
