/*
 * Connects the plain layout calculations to Qt Quick's polish step. Changes to children, size or
 * metrics only call polish(), which Qt Quick gathers into one updatePolish() before the next
 * frame. That pass collects the children's implicit sizes, lets the subclass set its own implicit
 * size, and applies the placements to the children.
 */
#include "insights/HeaderLayoutItems.hpp"

namespace veltrin {

ChildLayoutItem::ChildLayoutItem(QQuickItem* parent)
    : QQuickItem(parent)
{
}

void ChildLayoutItem::itemChange(ItemChange change, const ItemChangeData& data)
{
    if (change == ItemChildAddedChange) {
        connect(data.item, &QQuickItem::implicitWidthChanged, this, &QQuickItem::polish);
        connect(data.item, &QQuickItem::implicitHeightChanged, this, &QQuickItem::polish);
        polish();
    } else if (change == ItemChildRemovedChange) {
        // A removed child may live on under another parent, where its size changes must not polish
        // this item.
        disconnect(data.item, nullptr, this, nullptr);
        polish();
    }
    QQuickItem::itemChange(change, data);
}

void ChildLayoutItem::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // A mere move leaves the children's layout as it is, since they are placed relative to this
    // item.
    if (newGeometry.size() != oldGeometry.size())
        polish();
}

void ChildLayoutItem::updatePolish()
{
    layOut(idealSizes());
}

QList<QSizeF> ChildLayoutItem::idealSizes() const
{
    QList<QSizeF> sizes;
    // The sizes follow childItems() order, invisible children included; apply() matches its
    // placements to children by that same index.
    for (const QQuickItem* child : childItems())
        sizes.append({ child->implicitWidth(), child->implicitHeight() });
    return sizes;
}

void ChildLayoutItem::apply(const QList<Placement>& placements)
{
    const QList<QQuickItem*> children = childItems();
    // Stops at the shorter list, so children without a placement keep their geometry.
    for (qsizetype i = 0; i < placements.size() && i < children.size(); ++i) {
        QQuickItem* child = children[i];
        child->setPosition(placements[i].at);
        // A placement without a width or height gives the child its implicit one.
        child->setSize({ placements[i].width.value_or(child->implicitWidth()),
            placements[i].height.value_or(child->implicitHeight()) });
    }
}

void HeaderLayoutItem::setMetric(double& field, double value)
{
    // An unchanged value ends here, which spares a needless signal and layout pass.
    if (field == value)
        return;
    field = value;
    emit metricsChanged();
    polish();
}

void HeaderLayoutItem::layOut(const QList<QSizeF>& ideal)
{
    // With fewer than two children the item keeps its implicit size and places nothing.
    if (ideal.size() < 2)
        return;
    const HeaderLayout layout { m_titleHeight, m_subtitleGap, m_gap, m_inset };
    // Only the first three children take part; further ones are neither measured nor placed.
    const QList<QSizeF> used = ideal.mid(0, 3);
    // The implicit width is measured with no width imposed and set first, because the placement
    // below falls back on it when no width was given.
    setImplicitWidth(layout.sizeThatFits(std::nullopt, used).width());
    // Only a width set from outside counts; otherwise width() would just return the implicit
    // width.
    const std::optional<double> width = hasWidth() ? std::optional(this->width()) : std::nullopt;
    setImplicitHeight(layout.sizeThatFits(width, used).height());
    apply(layout.place(QRectF(0, 0, width.value_or(implicitWidth()), implicitHeight()), used));
}

void StatisticsColumnItem::setMinimum(double value)
{
    if (m_minimum == value)
        return;
    m_minimum = value;
    emit metricsChanged();
    polish();
}

void StatisticsColumnItem::setSpacing(double value)
{
    if (m_spacing == value)
        return;
    m_spacing = value;
    emit metricsChanged();
    polish();
}

void StatisticsColumnItem::layOut(const QList<QSizeF>& ideal)
{
    const StatisticsColumn column { m_minimum, m_spacing };
    const QSizeF size = column.sizeThatFits(ideal);
    setImplicitSize(size.width(), size.height());
    // A given width overrides the column's own, while the height is always the one the children
    // need.
    apply(column.place(QRectF(0, 0, hasWidth() ? width() : size.width(), size.height()), ideal));
}

} // namespace veltrin
