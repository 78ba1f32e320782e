/*
 * Fits the tooltip card to its overlay by clamping, with the upper limit applied first and the
 * left or top margin last.
 */
#include "insights/TooltipPlacement.hpp"

#include <algorithm>

namespace veltrin {

double TooltipPlacement::width(double overlayWidth)
{
    return std::min(overlayWidth - 2 * margin, widest);
}

QPointF TooltipPlacement::place(const QSizeF& overlay, const QRectF& target, const QSizeF& card)
{
    const double x
        = std::max(std::min(overlay.width() - card.width() - margin, target.center().x() - card.width() / 2), margin);
    double y = target.top() - card.height() - gap;
    // With the target's top at 100 and a card 90 high, 100 − 90 − 12 = −2 is under 10, so the card
    // goes below.
    if (y < margin)
        y = target.bottom() + gap;
    y = std::max(std::min(overlay.height() - card.height() - margin, y), margin);
    return { x, y };
}

} // namespace veltrin
