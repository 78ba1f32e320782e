#pragma once
// Flows its child items left to right into rows, as text flows words: 6
// apart, a new row when the next one would pass the width (never for the
// first of a row, so an item wider than the width stands alone at x 0 and
// overflows), each row 7 below the item that opened the one before. Rows are
// leading-aligned. Hidden children and children without an implicit size
// (the Repeater that makes the rest) take no place. Each child keeps its implicit size; the Wrap's implicit
// size is the largest right edge and the last bottom edge. Main thread.

#include <QList>
#include <QQuickItem>
#include <QRectF>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <limits>

namespace veltrin {

class Wrap : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
public:
    static constexpr double spacing = 6;
    static constexpr double rowGap = 7;

    explicit Wrap(QQuickItem* parent = nullptr);

    // One rectangle per size, in order; `width` may be infinite.
    [[nodiscard]] static QList<QRectF> frames(const QList<QSizeF>& sizes, double width);
    // The size the frames take: (0, 0) for none.
    [[nodiscard]] static QSizeF fitting(const QList<QSizeF>& sizes, double width);

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;
    void updatePolish() override;

private:
    void watch(QQuickItem* child);
};

} // namespace veltrin
