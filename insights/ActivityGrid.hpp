#pragma once
// The geometry of the activity heatmap: square day cells in columns of
// seven, one column per week, `spacing` points apart; cell i lies in column
// i / 7 and row i % 7 (row 0 at the top). The painting, the outlines and the
// hit tests all use these formulas. Pure, any thread.

#include "insights/StatisticsStyle.hpp"

#include <QPointF>
#include <QRectF>

#include <optional>

namespace veltrin {

struct ActivityGrid {
    static constexpr double openWidth = 300; // points, when a layout leaves the width open

    int weeks = 0;
    double spacing = StatisticsStyle::activitySpacing;

    // The side of every cell at `width`, 0 when the columns do not fit.
    [[nodiscard]] double cell(double width) const;
    // The square of cell `index` (not range-checked).
    [[nodiscard]] QRectF rect(int index, double width) const;
    // The cell under `point`: a square holds its left and top edges but not
    // its right and bottom ones, so a point in a gap finds none.
    [[nodiscard]] std::optional<int> index(const QPointF& point, double width) const;
    // The grid's height at `width`: seven cells and six gaps.
    [[nodiscard]] double height(double width) const;
    // The width a layout gives the grid for a proposed width.
    [[nodiscard]] static double width(std::optional<double> proposed) { return proposed.value_or(openWidth); }
};

// Whether `rect` holds `point`, its right and bottom edges excluded.
[[nodiscard]] bool holds(const QRectF& rect, const QPointF& point);

} // namespace veltrin
