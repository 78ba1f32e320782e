#pragma once
// The two layouts of the history header, as pure size and placement
// functions over the children's ideal sizes:
// - HeaderLayout: a title line, a subtitle and an optional numbers block,
//   the numbers beside the text when they fit, else stacked below it and
//   moved `inset` to the left;
// - StatisticsColumn: a vertical stack at least `minimum` wide, each child
//   given the full width.
// Plain values, any thread.

#include <QList>
#include <QRectF>
#include <QSizeF>

#include <optional>

namespace veltrin {

// Where a child goes: its top-left corner and the size proposed to it (a
// missing length: the child's own).
struct Placement {
    QPointF at;
    std::optional<double> width;
    std::optional<double> height;

    friend bool operator==(const Placement&, const Placement&) = default;
};

struct HeaderLayout {
    double titleHeight = 0;
    double subtitleGap = 0;
    double gap = 0;
    double inset = 0;

    // `ideal` holds the title, the subtitle and, when present, the numbers.
    [[nodiscard]] bool beside(double width, const QList<QSizeF>& ideal) const;
    [[nodiscard]] QSizeF sizeThatFits(std::optional<double> width, const QList<QSizeF>& ideal) const;
    [[nodiscard]] QList<Placement> place(const QRectF& bounds, const QList<QSizeF>& ideal) const;
};

struct StatisticsColumn {
    double minimum = 0;
    double spacing = 0;

    [[nodiscard]] QSizeF sizeThatFits(const QList<QSizeF>& ideal) const;
    [[nodiscard]] QList<Placement> place(const QRectF& bounds, const QList<QSizeF>& ideal) const;
};

} // namespace veltrin
