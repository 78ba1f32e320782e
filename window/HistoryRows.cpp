/*
 * Turns a new list of takes into model changes a view can follow, and hands out row models made on
 * demand. assign() first has restructure() bring the identifiers into line, announced as an
 * insertion, a single removal or a reset, then compares row by row and passes changed takes to the
 * models already made. row() fills the table of made models, and assign() drops those whose take
 * has left the list.
 */
#include "window/HistoryRows.hpp"

#include <QSet>

namespace veltrin {

namespace {

QList<QString> idsOf(const QList<HistoryRows::Row>& rows)
{
    QList<QString> ids;
    ids.reserve(rows.size());
    for (const HistoryRows::Row& row : rows)
        ids.append(row.id);
    return ids;
}

// Whether `part` equals `whole` from `from` on, for part's length.
bool matches(const QList<QString>& whole, qsizetype from, const QList<QString>& part, qsizetype partFrom = 0)
{
    // `whole` must hold enough entries after `from`. With whole [a, b, c], from 1 and part [b, c],
    // b meets b and c meets c. An empty part matches at once, so a first fill of the list counts
    // as an insertion.
    for (qsizetype index = partFrom; index < part.size(); ++index)
        if (whole.at(from + index - partFrom) != part.at(index))
            return false;
    return true;
}

} // namespace

HistoryRows::HistoryRows(QObject* parent)
    : QAbstractListModel(parent)
{
}

void HistoryRows::assign(QList<Row> rows)
{
    restructure(rows);
    QSet<QString> listed;
    listed.reserve(m_rows.size());
    // Both lists now hold the same identifiers in the same order, so one index serves both.
    for (qsizetype index = 0; index < m_rows.size(); ++index) {
        Row& row = m_rows[index];
        const Row& now = rows.at(index);
        listed.insert(now.id);
        const bool sectionMoved = row.section != now.section;
        if (!(row.take == now.take)) {
            row.take = now.take;
            if (TimelineRowModel* made = m_made.value(row.id))
                made->setTake(row.take);
        }
        if (sectionMoved) {
            row.section = now.section;
            Q_EMIT dataChanged(this->index(int(index)), this->index(int(index)), { sectionRole });
        }
    }
    for (auto made = m_made.begin(); made != m_made.end();) {
        if (listed.contains(made.key())) {
            ++made;
            continue;
        }
        // Deletion waits for the event loop, since a delegate may still be using the object in
        // this turn.
        made.value()->deleteLater();
        made = m_made.erase(made);
    }
}

void HistoryRows::restructure(const QList<Row>& rows)
{
    const QList<QString> before = idsOf(m_rows);
    const QList<QString> after = idsOf(rows);
    if (before == after)
        return;
    const qsizetype added = after.size() - before.size();
    // Every row of `rows` not yet listed keeps the fields it comes with; the
    // ones listed already are brought up to date by assign().
    if (added > 0 && matches(after, added, before)) {
        beginInsertRows({}, 0, int(added - 1));
        m_rows = rows.first(added) + m_rows;
        endInsertRows();
        return;
    }
    if (added > 0 && matches(after, 0, before)) {
        beginInsertRows({}, int(before.size()), int(after.size() - 1));
        m_rows.append(rows.mid(before.size()));
        endInsertRows();
        return;
    }
    if (added == -1) {
        // The first difference marks the removed row: from [a, b, c] to [a, c] it is 1, and the
        // rest must then match from c on. If the last row went, nothing is left to compare.
        qsizetype gone = 0;
        while (gone < after.size() && after.at(gone) == before.at(gone))
            ++gone;
        if (matches(before, gone + 1, after, gone)) {
            beginRemoveRows({}, int(gone), int(gone));
            m_rows.removeAt(gone);
            endRemoveRows();
            return;
        }
    }
    beginResetModel();
    m_rows = rows;
    endResetModel();
    // After a reset the stored takes already equal the new ones, so assign() will see no
    // difference; the made models must get their takes here.
    for (const Row& row : m_rows)
        if (TimelineRowModel* made = m_made.value(row.id))
            made->setTake(row.take);
}

TimelineRowModel* HistoryRows::row(const QString& id) const
{
    if (TimelineRowModel* made = m_made.value(id))
        return made;
    for (const Row& row : m_rows) {
        if (row.id != id)
            continue;
        if (!m_make)
            return nullptr;
        TimelineRowModel* made = m_make(id);
        // Parenting gives this list ownership; the method is const because views reach it through
        // data().
        made->setParent(const_cast<HistoryRows*>(this));
        made->setTake(row.take);
        m_made.insert(id, made);
        return made;
    }
    return nullptr;
}

int HistoryRows::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant HistoryRows::data(const QModelIndex& index, int role) const
{
    Q_ASSERT(checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid));
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case identifierRole:
        return row.id;
    case sectionRole:
        return row.section;
    case rowRole:
        return QVariant::fromValue<QObject*>(this->row(row.id));
    default:
        return {};
    }
}

QHash<int, QByteArray> HistoryRows::roleNames() const
{
    return { { identifierRole, "identifier" }, { sectionRole, "section" }, { rowRole, "row" } };
}

} // namespace veltrin
