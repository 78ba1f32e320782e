#pragma once
// Where a statistics tooltip goes on its page (all in the overlay's points,
// y down): offered min(W − 20, 216) points of width, centred on the target
// but 10 points inside both side edges (the left wins), 12 points above the
// target or, without 10 points of room above, 12 below it, and 10 points
// inside the top and bottom (the top wins). Pure, any thread.

#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace veltrin {

struct TooltipPlacement {
    static constexpr double widest = 216; // points
    static constexpr double margin = 10; // points from the overlay's edges
    static constexpr double gap = 12; // points from the target

    // The width offered to the card on an overlay `overlayWidth` wide.
    [[nodiscard]] static double width(double overlayWidth);
    // The card's top-left corner for a card of `card` size.
    [[nodiscard]] static QPointF place(const QSizeF& overlay, const QRectF& target, const QSizeF& card);
};

} // namespace veltrin
