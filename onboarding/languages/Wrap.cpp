/*
 * Places child items in wrapped rows. Changes to the children or to the width only ask for a
 * polish, and updatePolish() then does the layout once for however many changes came before it. It
 * collects the sizes of the children that count, has frames() place them and takes the implicit
 * size from fitting() over the same input, so the two agree.
 */
#include "onboarding/languages/Wrap.hpp"

#include <algorithm>

namespace veltrin {

Wrap::Wrap(QQuickItem* parent)
    : QQuickItem(parent)
{
}

QList<QRectF> Wrap::frames(const QList<QSizeF>& sizes, double width)
{
    QList<QRectF> result;
    result.reserve(sizes.size());
    double x = 0;
    double y = 0;
    for (const QSizeF& size : sizes) {
        // x already includes the gap: after pills of 50 and 60 it is 122, so a 40 wide pill ends
        // at 162 and breaks at width 150, while an exact fit at 162 stays.
        if (x > 0 && x + size.width() > width) {
            y += size.height() + rowGap;
            x = 0;
        }
        result.append(QRectF(QPointF(x, y), size));
        x = result.back().right() + spacing;
    }
    return result;
}

QSizeF Wrap::fitting(const QList<QSizeF>& sizes, double width)
{
    const QList<QRectF> placed = frames(sizes, width);
    if (placed.isEmpty())
        return { 0, 0 };
    double right = 0;
    for (const QRectF& frame : placed)
        right = std::max(right, frame.right());
    return { right, placed.back().bottom() };
}

void Wrap::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        watch(data.item);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // A child that moves to another parent must no longer cause layouts here.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void Wrap::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Rows depend on the width alone; a height that follows the implicit height set by
    // updatePolish() needs no new layout.
    if (newGeometry.width() != oldGeometry.width())
        polish();
}

void Wrap::watch(QQuickItem* child)
{
    // These follow the implicit size, which updatePolish() reads but does not set on a child.
    connect(child, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
    connect(child, &QQuickItem::visibleChanged, this, &QQuickItem::polish);
}

void Wrap::updatePolish()
{
    QList<QQuickItem*> children;
    QList<QSizeF> sizes;
    for (QQuickItem* child : childItems()) {
        // A Repeater and other items without a size take no place.
        if (!child->isVisible() || (child->implicitWidth() <= 0 && child->implicitHeight() <= 0))
            continue;
        children.append(child);
        sizes.append({ child->implicitWidth(), child->implicitHeight() });
    }
    // Without a width of its own the Wrap lays everything in one row.
    const double room = width() > 0 ? width() : std::numeric_limits<double>::infinity();
    const QList<QRectF> placed = frames(sizes, room);
    // Both lists skip the same children, so index i names one child and its frame.
    for (qsizetype i = 0; i < children.size(); ++i) {
        children[i]->setPosition(placed[i].topLeft());
        children[i]->setSize(placed[i].size());
    }
    const QSizeF size = fitting(sizes, room);
    setImplicitSize(size.width(), size.height());
}

} // namespace veltrin
