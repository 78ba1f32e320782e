/*
 * Computes sizes and child positions for two layouts from their fields, the children's ideal sizes
 * and the width or bounds offered. HeaderLayout asks beside() both when measuring and when
 * placing, so the same width gives the same arrangement in both. Children go by position in the
 * list, and the first two must be present because they are read unchecked.
 */
#include "insights/HeaderLayouts.hpp"

#include <algorithm>

namespace veltrin {
namespace {

double textWidth(const QList<QSizeF>& ideal)
{
    return std::max(ideal[0].width(), ideal[1].width());
}

} // namespace

bool HeaderLayout::beside(double width, const QList<QSizeF>& ideal) const
{
    return gap + textWidth(ideal) + ideal[2].width() <= width;
}

QSizeF HeaderLayout::sizeThatFits(std::optional<double> width, const QList<QSizeF>& ideal) const
{
    const double text = textWidth(ideal);
    const double height = titleHeight + subtitleGap + ideal[1].height();
    if (ideal.size() < 3)
        return { width.value_or(text), height };
    // With no width proposed this is the very sum beside() compares against, so the numbers land
    // beside the text: gap 10, text 200 and numbers 90 give 300.
    const double w = width.value_or(gap + text + ideal[2].width());
    const double numbers = ideal[2].height();
    return { w, beside(w, ideal) ? std::max(height, numbers) : height + gap + numbers };
}

QList<Placement> HeaderLayout::place(const QRectF& bounds, const QList<QSizeF>& ideal) const
{
    const bool numbers = ideal.size() >= 3;
    const bool side = numbers && beside(bounds.width(), ideal);
    const double height = titleHeight + subtitleGap + ideal[1].height();
    QList<Placement> placements {
        { bounds.topLeft(), side ? bounds.width() - gap - ideal[2].width() : bounds.width(), titleHeight },
        { QPointF(bounds.left(), bounds.top() + titleHeight + subtitleGap), std::nullopt, std::nullopt },
    };
    if (numbers) {
        // Beside the text, the numbers are centred on the text block: 40 high next to 60 starts 10
        // below the top.
        const QPointF at = side
            ? QPointF(bounds.right() - ideal[2].width(), bounds.top() + (height - ideal[2].height()) / 2)
            : QPointF(bounds.left() - inset, bounds.top() + height + gap);
        placements.append({ at, std::nullopt, std::nullopt });
    }
    return placements;
}

QSizeF StatisticsColumn::sizeThatFits(const QList<QSizeF>& ideal) const
{
    double width = minimum;
    double height = 0;
    for (const QSizeF& size : ideal) {
        width = std::max(width, size.width());
        height += size.height();
    }
    // Spacing lies only between children: three of 20 with spacing 8 take 76. An empty column
    // stays 0 high.
    if (!ideal.isEmpty())
        height += spacing * double(ideal.size() - 1);
    return { width, height };
}

QList<Placement> StatisticsColumn::place(const QRectF& bounds, const QList<QSizeF>& ideal) const
{
    QList<Placement> placements;
    double y = bounds.top();
    for (const QSizeF& size : ideal) {
        placements.append({ QPointF(bounds.left(), y), bounds.width(), size.height() });
        y += size.height() + spacing;
    }
    return placements;
}

} // namespace veltrin
