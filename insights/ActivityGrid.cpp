/*
 * Turns a width into square cells and a point back into a cell index, with cell() as the one
 * source of the side length for both directions.
 */
#include "insights/ActivityGrid.hpp"

#include <algorithm>

namespace veltrin {

bool holds(const QRectF& rect, const QPointF& point)
{
    return point.x() >= rect.left() && point.x() < rect.right() && point.y() >= rect.top() && point.y() < rect.bottom();
}

double ActivityGrid::cell(double width) const
{
    if (weeks < 1)
        return 0;
    return std::max(0.0, (width - spacing * (weeks - 1)) / weeks);
}

QRectF ActivityGrid::rect(int index, double width) const
{
    const double side = cell(width);
    const double step = side + spacing;
    return { step * (index / 7), step * (index % 7), side, side };
}

std::optional<int> ActivityGrid::index(const QPointF& point, double width) const
{
    const double side = cell(width);
    if (!(side > 0) || point.x() < 0 || point.y() < 0)
        return std::nullopt;
    // The division counts a gap as part of the cell before it, and holds() then rejects it. With
    // side 10 and spacing 2, x = 25, y = 13 gives column 2, row 1, index 15; x = 23 gives column
    // 1, whose square ends at 22, so none.
    const double step = side + spacing;
    const int column = int(point.x() / step);
    const int row = int(point.y() / step);
    if (column >= weeks || row > 6)
        return std::nullopt;
    const int found = column * 7 + row;
    if (!holds(rect(found, width), point))
        return std::nullopt;
    return found;
}

double ActivityGrid::height(double width) const
{
    return 7 * cell(width) + 6 * spacing;
}

} // namespace veltrin
