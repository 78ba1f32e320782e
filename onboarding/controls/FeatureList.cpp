/*
 * Serves a flat list of rows to a view, with the selection and the hover kept beside the rows, not
 * in them. Clicks and pointer events end in setSelected() or setHovered(), which drop a repeated
 * value, store a new one, report the rows as changed and then emit the property's signal. data()
 * works out the state-dependent roles from those two fields at each call, so they must be stored
 * before any signal goes out.
 */
#include "onboarding/controls/FeatureList.hpp"

namespace veltrin {

QList<FeatureList::Item> FeatureList::features()
{
    return {
        { QStringLiteral("Use in silence"),
            QStringLiteral("Late at night or in an open office, dictate without making a sound."),
            QStringLiteral("mouth") },
        { QStringLiteral("Blazing fast"), QStringLiteral("Recognition runs on your computer, so words land instantly."),
            QStringLiteral("bolt") },
        { QStringLiteral("Fewer errors, just for you"),
            QStringLiteral("Up to 30% fewer errors, with a model trained on your own recordings."),
            QStringLiteral("person.badge.plus") },
    };
}

FeatureList::FeatureList(QList<Item> items, QObject* parent)
    : QAbstractListModel(parent)
    , m_items(std::move(items))
{
}

void FeatureList::setSelected(int selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    changedAll();
    Q_EMIT selectedChanged();
}

void FeatureList::click(int row)
{
    if (row < 0 || row >= m_items.size() || row == m_selected)
        return;
    // The old row is still selected while this runs. An unset function is skipped, as calling an
    // empty std::function throws.
    if (tapped)
        tapped();
    setSelected(row);
}

void FeatureList::enter(int row)
{
    setHovered(row);
}

void FeatureList::leave(int row)
{
    if (m_hovered == row)
        setHovered(std::nullopt);
}

void FeatureList::setHovered(std::optional<int> hovered)
{
    if (hovered == m_hovered)
        return;
    m_hovered = hovered;
    changedAll();
    Q_EMIT hoveredChanged();
}

void FeatureList::changedAll()
{
    // An empty list has no first and last index to report. With three rows the range is 0 to 2.
    if (!m_items.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
}

int FeatureList::rowCount(const QModelIndex& parent) const
{
    // Rows have no children, so a valid parent has none to count.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant FeatureList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item& item = m_items[index.row()];
    const bool on = index.row() == m_selected;
    switch (role) {
    case titleRole:
        return item.title;
    case subtitleRole:
        return item.subtitle;
    case iconRole:
        return item.icon;
    case onRole:
        return on;
    case hoverOpacityRole:
        // An empty m_hovered equals no row number, so with no row hovered the result is 0.0
        // throughout.
        return m_hovered == index.row() && !on ? 1.0 : 0.0;
    case accessibleNameRole:
        return on ? item.title + QStringLiteral(", ") + item.subtitle : item.title;
    default:
        return {};
    }
}

QHash<int, QByteArray> FeatureList::roleNames() const
{
    return {
        { titleRole, "title" },
        { subtitleRole, "subtitle" },
        { iconRole, "icon" },
        { onRole, "on" },
        { hoverOpacityRole, "hoverOpacity" },
        { accessibleNameRole, "accessibleName" },
    };
}

} // namespace veltrin
