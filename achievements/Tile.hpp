#pragma once
// One achievement on the showcase's shelf: a 62-point rounded square with
// the sticker (or, locked, a dashed outline and the silhouette), a 6-point
// accent dot for a new badge and an accent ring for the selected unlocked
// one. Hovered, it rises 3 points and grows by 8 % (0.18 s, ease-out, under
// the key "hover"). Tree: root: base, dashed, silhouette, sticker, ring,
// dot. Main thread only.

#include "achievements/Achievement.hpp"
#include "achievements/Sticker.hpp"
#include "platform/layers/ShapeLayer.hpp"
#include "ui/Palette.hpp"

#include <memory>

namespace veltrin {

class Tile {
public:
    static constexpr double side = 62;

    Tile();

    // Lays the tile out in the square at `origin`.
    void show(const Achievement& achievement, QPointF origin, const std::shared_ptr<const StickerArt>& art,
        const Palette& palette, bool selected);
    void hover(bool on, bool animated);

    [[nodiscard]] bool isLocked() const { return m_locked; }
    [[nodiscard]] bool isHovered() const { return m_hovered; }

    std::shared_ptr<platform::Layer> root;
    Sticker sticker;
    std::shared_ptr<platform::Layer> base;
    std::shared_ptr<platform::ShapeLayer> dashed;
    std::shared_ptr<platform::Layer> silhouette, ring, dot;

private:
    bool m_locked = true;
    bool m_hovered = false;
};

} // namespace veltrin
