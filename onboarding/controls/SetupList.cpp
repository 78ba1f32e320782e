/*
 * Turns a list of items into view rows, where much of what a row shows depends on whether it is
 * the current one. The current row is not stored: current() works it out from the items, the plain
 * flag and the open row whenever it is asked. setItems() and setOpen() therefore compare
 * currentIndex() before and after their change to decide whether to emit currentChanged. The
 * static functions hold the rules without needing a model, and data() applies them role by role.
 */
#include "onboarding/controls/SetupList.hpp"

namespace veltrin {

SetupList::SetupList(bool plain, QObject* parent)
    : QAbstractListModel(parent)
    , m_plain(plain)
{
}

std::optional<int> SetupList::current(const QList<Item>& items, bool plain, std::optional<int> open)
{
    if (plain)
        return open;
    // With done flags true, false, true the result is 1: a finished row further down does not move
    // it on.
    for (int i = 0; i < items.size(); ++i)
        if (!items[i].done)
            return i;
    return std::nullopt;
}

SetupList::Action SetupList::action(const Item& item)
{
    if (item.button)
        return Action::button;
    if (item.progress)
        return Action::progress;
    return Action::none;
}

QString SetupList::progressText(double progress)
{
    // Rounded to a whole number but not clamped: 0.256 reads "26%" and 1.2 would read "120%".
    return QString::asprintf("%.0f%%", progress * 100);
}

QString SetupList::accessibleName(const Item& item, bool active)
{
    return active ? item.title + QStringLiteral(", ") + item.subtitle : item.title;
}

QString SetupList::accessibleValue(const Item& item, bool active)
{
    // Tested before `active`, so a finished row that is open in a plain list still reads
    // "Completed".
    if (item.done)
        return QStringLiteral("Completed");
    return active ? QStringLiteral("In progress") : QStringLiteral("Not started");
}

void SetupList::setItems(const QList<Item>& items)
{
    if (items == m_items)
        return;
    // Has to be read before the items change, since it is worked out from them.
    const int before = currentIndex();
    if (items.size() == m_items.size()) {
        m_items = items;
        if (!m_items.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
    } else {
        // A different number of rows cannot be told through dataChanged, so views are made to read
        // the model anew.
        beginResetModel();
        m_items = items;
        endResetModel();
    }
    if (currentIndex() != before)
        Q_EMIT currentChanged();
}

void SetupList::setOpen(std::optional<int> open)
{
    if (open == m_open)
        return;
    const int before = currentIndex();
    m_open = open;
    // Outside a plain list the open row has no say in current(), so the value is stored and
    // nothing is emitted.
    if (currentIndex() != before) {
        if (!m_items.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_items.size()) - 1));
        Q_EMIT currentChanged();
    }
}

int SetupList::washUnder() const
{
    if (const auto row = current())
        return *row;
    // An empty list gives -1, which names no row.
    return int(m_items.size()) - 1;
}

void SetupList::act(int row)
{
    // With no current row the comparison is false, because an empty optional equals no number.
    if (row >= 0 && row < m_items.size() && current() == row && m_items[row].button)
        Q_EMIT acted(row);
}

int SetupList::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant SetupList::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size())
        return {};
    const Item& item = m_items[index.row()];
    const bool active = current() == index.row();
    switch (role) {
    case titleRole:
        return item.title;
    case subtitleRole:
        return item.subtitle;
    case iconRole:
        return item.icon;
    case doneRole:
        return item.done;
    case badgeRole:
        return item.badge.value_or(QString());
    case workingRole:
        return item.working;
    case activeRole:
        return active;
    case symbolOpacityRole:
        // The icon gives way to the check mark or to the spinner; a working row that is not
        // current keeps its icon.
        return item.done || (active && item.working) ? 0.0 : 1.0;
    case spinnerOpacityRole:
        return item.working && active ? 1.0 : 0.0;
    case checkOpacityRole:
        return item.done ? 1.0 : 0.0;
    case actionRole:
        switch (action(item)) {
        case Action::button:
            return QStringLiteral("button");
        case Action::progress:
            return QStringLiteral("progress");
        case Action::none:
            return QString();
        }
        // The three actions return above; this keeps the case from running on into the next one.
        return QString();
    case buttonTextRole:
        return item.button.value_or(QString());
    case progressTextRole:
        // Given whenever the item has progress, even if its button is what action() chooses.
        return item.progress ? progressText(*item.progress) : QString();
    case accessibleNameRole:
        return accessibleName(item, active);
    case accessibleValueRole:
        return accessibleValue(item, active);
    default:
        return {};
    }
}

QHash<int, QByteArray> SetupList::roleNames() const
{
    return {
        { titleRole, "title" },
        { subtitleRole, "subtitle" },
        { iconRole, "icon" },
        { doneRole, "done" },
        { badgeRole, "badge" },
        { workingRole, "working" },
        { activeRole, "active" },
        { symbolOpacityRole, "symbolOpacity" },
        { spinnerOpacityRole, "spinnerOpacity" },
        { checkOpacityRole, "checkOpacity" },
        { actionRole, "action" },
        { buttonTextRole, "buttonText" },
        { progressTextRole, "progressText" },
        { accessibleNameRole, "accessibleName" },
        { accessibleValueRole, "accessibleValue" },
    };
}

} // namespace veltrin
