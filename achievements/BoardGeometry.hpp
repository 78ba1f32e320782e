#pragma once
// Every rectangle of the achievement board's two layouts, from the board's
// width W (and the number of achievements N where it matters), in the
// board's y-down points with the origin at the top left.
//
// - Grid: C = max(1, ⌊(W + 12) ÷ 126⌋) equal columns 12 points apart; cards
//   150 points high on a 162-point row pitch.
// - Showcase: the 181 × 234 preview card at the right edge; the shelf at the
//   left, S = max(W − 12 − 181, 90) wide and 234 high, holding T columns of
//   62-point tiles 10 points apart inside a 14-point margin, the block of
//   columns centred. Tile rectangles are in the shelf content's space.
// Plain value.

#include "achievements/AchievementsLayout.hpp"

#include <QRectF>
#include <QSizeF>

#include <optional>

namespace veltrin {

struct BoardGeometry {
    static constexpr double gap = 12;
    static constexpr double cardHeight = 150;
    static constexpr double rowPitch = 162;
    static constexpr double narrowestCard = 114;
    static constexpr double previewWidth = 181;
    static constexpr double height = 234; // of the showcase, the shelf and the preview
    static constexpr double narrowestShelf = 90;
    static constexpr double tileSide = 62;
    static constexpr double tilePitch = 72;
    static constexpr double margin = 14;

    double width = 0;
    int count = 0;

    [[nodiscard]] int columns() const;
    [[nodiscard]] double cardWidth() const;
    [[nodiscard]] QRectF card(int index) const;
    [[nodiscard]] QRectF preview() const;
    [[nodiscard]] QRectF shelf() const;
    [[nodiscard]] int tileColumns() const;
    [[nodiscard]] QRectF tile(int index) const;
    // The height of the shelf's content.
    [[nodiscard]] double shelfContent() const;

    // The board's size for a proposed width (none when not given or not
    // finite): columns come from the proposal when it is at least 114 points,
    // else from the larger of the current width and 500; the proposal, when
    // given, is the answer's width.
    [[nodiscard]] static QSizeF fitting(
        std::optional<double> proposal, double currentWidth, int count, AchievementsLayout layout);
};

} // namespace veltrin
