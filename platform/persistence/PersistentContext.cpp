/*
 * Collects the pending work of one context in four lists (inserted, changed, deleted, cleared) and
 * writes them to the file in one transaction. Those lists own their records, so unsaved work stays
 * alive even when the caller lets go of it. The held rows are weak pointers by kind and identity:
 * a fetch finds the object already in use without keeping it alive. save() updates the records and
 * the lists only after the commit, so a failed save leaves them ready for another save() or a
 * rollback().
 */
#include "platform/persistence/PersistentContext.hpp"

#include "platform/persistence/Connection.hpp"
#include "platform/persistence/PersistenceError.hpp"

#include <QStringList>

#include <cassert>

namespace veltrin::platform {
namespace {

QString comparisonText(Condition::Comparison comparison)
{
    switch (comparison) {
    case Condition::Comparison::less:
        return QStringLiteral(" < ?");
    case Condition::Comparison::lessOrEqual:
        return QStringLiteral(" <= ?");
    case Condition::Comparison::greater:
        return QStringLiteral(" > ?");
    case Condition::Comparison::greaterOrEqual:
        return QStringLiteral(" >= ?");
    // With NULL bound, neither = nor <> is true for any row in SQL; a test for NULL has to use
    // isNull or isNotNull.
    case Condition::Comparison::equal:
        return QStringLiteral(" = ?");
    case Condition::Comparison::notEqual:
        return QStringLiteral(" <> ?");
    case Condition::Comparison::isNull:
        return QStringLiteral(" IS NULL");
    case Condition::Comparison::isNotNull:
        return QStringLiteral(" IS NOT NULL");
    }
    return {};
}

bool takesValue(Condition::Comparison comparison)
{
    return comparison != Condition::Comparison::isNull && comparison != Condition::Comparison::isNotNull;
}

// The WHERE clause of `conditions`; column names come from the kind's own
// description, values only as bound parameters.
QString whereClause(const Entity& entity, const QList<Condition>& conditions, QList<StoredValue>& arguments)
{
    if (conditions.isEmpty())
        return {};
    QStringList parts;
    for (const Condition& condition : conditions) {
        // Checked before column() is called, which relies on a valid index.
        if (condition.attribute < 0 || condition.attribute >= entity.attributes.size())
            throw PersistenceError(QStringLiteral("A condition names a field that %1 does not have.").arg(entity.name));
        parts.append(entity.column(condition.attribute) + comparisonText(condition.comparison));
        // Arguments are matched to the question marks by position, so a comparison without a mark
        // must add none. "A is null and B greater than 5" becomes " WHERE ZA IS NULL AND ZB > ?"
        // with 5 as its single argument.
        if (takesValue(condition.comparison))
            arguments.append(condition.value);
    }
    return QStringLiteral(" WHERE ") + parts.join(QStringLiteral(" AND "));
}

// Compares addresses rather than identities, because a record waiting for its insert has no
// identity yet. Each call walks the list.
template <class List> bool holds(const List& list, const PersistentRecord& record)
{
    return std::any_of(list.begin(), list.end(), [&](const auto& held) { return held.get() == &record; });
}

template <class List> void drop(List& list, const PersistentRecord& record)
{
    list.removeIf([&](const auto& held) { return held.get() == &record; });
}

} // namespace

PersistentContext::PersistentContext(std::shared_ptr<Connection> connection)
    : m_connection(std::move(connection))
    , m_thread(QThread::currentThread())
{
}

PersistentContext::~PersistentContext()
{
    // Callers may still own these records, so their pointer back to this context is cleared before
    // it would dangle.
    for (const auto& rows : std::as_const(m_held)) {
        for (const auto& weak : rows) {
            if (const auto record = weak.lock())
                record->m_context = nullptr;
        }
    }
    // Pending inserts are not among the held rows until save() gives them an identity, so they
    // need their own pass.
    for (const auto& record : std::as_const(m_inserted))
        record->m_context = nullptr;
}

void PersistentContext::assertConfined() const
{
    // Compiled out when NDEBUG is defined, so callers cannot count on it to stop a call from
    // another thread.
    assert(QThread::currentThread() == m_thread && "a context is used on the thread that made it");
}

void PersistentContext::insert(const std::shared_ptr<PersistentRecord>& record)
{
    assertConfined();
    // A record whose deletion was saved has no context but keeps its identity, so it is refused
    // too. One whose insert was dropped has neither and may be inserted again.
    if (record->m_context || record->m_identity)
        throw PersistenceError(QStringLiteral("The record already belongs to a context."));
    record->m_context = this;
    m_inserted.append(record);
}

void PersistentContext::remove(const std::shared_ptr<PersistentRecord>& record)
{
    assertConfined();
    if (record->m_context != this)
        throw PersistenceError(QStringLiteral("The record does not belong to this context."));
    // A pending insert has no row in the file, so dropping it from the list is the whole removal.
    if (holds(m_inserted, *record)) {
        drop(m_inserted, *record);
        record->m_context = nullptr;
        return;
    }
    // A record is in at most one of the changed and deleted lists: it leaves the first here, and
    // recordChanged() does not add it again while its delete is pending.
    drop(m_changed, *record);
    if (!holds(m_deleted, *record))
        m_deleted.append(record);
}

void PersistentContext::removeAll(const Entity& entity)
{
    assertConfined();
    m_inserted.removeIf([&](const auto& record) {
        // Kinds are told apart by address, here and as keys of the held rows, so a kind's entity()
        // has to return the same object each time.
        if (&record->entity() != &entity)
            return false;
        record->m_context = nullptr;
        return true;
    });
    // Pending changes of the kind may stay listed: save() empties the table first, and their
    // UPDATE then matches no row.
    if (!m_cleared.contains(&entity))
        m_cleared.append(&entity);
}

bool PersistentContext::hasChanges() const
{
    return !m_inserted.isEmpty() || !m_changed.isEmpty() || !m_deleted.isEmpty() || !m_cleared.isEmpty();
}

void PersistentContext::recordChanged(PersistentRecord& record)
{
    // A record without an identity needs no entry, because its INSERT writes whatever values it
    // has at save().
    if (!record.m_identity || holds(m_changed, record) || holds(m_deleted, record))
        return;
    m_changed.append(record.shared_from_this());
}

void PersistentContext::save()
{
    assertConfined();
    if (!hasChanges())
        return;
    // New identities wait here until the commit, since a later statement may still fail and the
    // records must then remain unsaved.
    QList<qint64> identities;
    m_connection->transaction([&] {
        // Runs before the inserts; in the other order, records inserted after removeAll() would be
        // deleted with the old rows.
        for (const Entity* entity : std::as_const(m_cleared))
            m_connection->execute(QStringLiteral("DELETE FROM ") + entity->table());
        for (const auto& record : std::as_const(m_deleted)) {
            m_connection->execute(QStringLiteral("DELETE FROM %1 WHERE Z_PK = ?").arg(record->entity().table()),
                { StoredValue(*record->m_identity) });
        }
        for (const auto& record : std::as_const(m_changed)) {
            const Entity& entity = record->entity();
            QStringList assignments;
            for (qsizetype i = 0; i < entity.attributes.size(); ++i)
                assignments.append(entity.column(i) + QStringLiteral(" = ?"));
            // All fields are written, changed or not, in attribute order, and the identity fills
            // the last mark. With fields A and B the statement is "SET ZA = ?, ZB = ? WHERE Z_PK =
            // ?" with three arguments.
            QList<StoredValue> arguments = record->m_values;
            arguments.append(*record->m_identity);
            m_connection->execute(QStringLiteral("UPDATE %1 SET %2 WHERE Z_PK = ?")
                                      .arg(entity.table(), assignments.join(QStringLiteral(", "))),
                arguments);
        }
        for (const auto& record : std::as_const(m_inserted)) {
            const Entity& entity = record->entity();
            QStringList columns;
            QStringList marks;
            for (qsizetype i = 0; i < entity.attributes.size(); ++i) {
                columns.append(entity.column(i));
                marks.append(QStringLiteral("?"));
            }
            // Z_PK is left out of the columns, so SQLite assigns the key.
            m_connection->execute(
                QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                    .arg(entity.table(), columns.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))),
                record->m_values);
            // Has to be read before the next INSERT replaces it. Entry i belongs to record i of
            // the inserted list, which the loop after the commit relies on.
            identities.append(m_connection->lastInsertRowId());
        }
    });

    // Committed: the records now stand for what the file holds.
    for (const Entity* entity : std::as_const(m_cleared)) {
        for (const auto& weak : std::as_const(m_held[entity])) {
            // An entry that no longer locks belongs to a record that nobody owns, so there is
            // nothing to detach.
            if (const auto record = weak.lock())
                forget(*record);
        }
        m_held.remove(entity);
    }
    for (const auto& record : std::as_const(m_deleted)) {
        m_held[&record->entity()].remove(*record->m_identity);
        forget(*record);
    }
    // The saved values are what a later rollback() returns to.
    for (const auto& record : std::as_const(m_changed))
        record->m_saved = record->m_values;
    for (qsizetype i = 0; i < m_inserted.size(); ++i) {
        const auto& record = m_inserted.at(i);
        record->m_identity = identities.at(i);
        record->m_saved = record->m_values;
        m_held[&record->entity()].insert(identities.at(i), record);
    }
    m_cleared.clear();
    m_deleted.clear();
    m_changed.clear();
    m_inserted.clear();
}

void PersistentContext::forget(PersistentRecord& record)
{
    // Identity and values are left in place; the identity is what makes insert() refuse the record
    // from now on.
    record.m_deleted = true;
    record.m_context = nullptr;
}

void PersistentContext::rollback()
{
    assertConfined();
    for (const auto& record : std::as_const(m_inserted))
        record->m_context = nullptr;
    // Deleted records are included because remove() takes a record off the changed list without
    // undoing its edits. The copy also keeps the records alive once the lists are cleared.
    const QList<std::shared_ptr<PersistentRecord>> touched = m_changed + m_deleted;
    // The lists are emptied before any signal goes out, so a change made by an observer is
    // recorded as new pending work and not wiped.
    m_inserted.clear();
    m_changed.clear();
    m_deleted.clear();
    m_cleared.clear();
    for (const auto& record : touched) {
        if (record->m_values != record->m_saved) {
            record->m_values = record->m_saved;
            emit record->changed();
        }
    }
}

QList<std::shared_ptr<PersistentRecord>> PersistentContext::fetchRecords(
    const Entity& entity, const FetchRequest& request, const Factory& make)
{
    assertConfined();
    QList<StoredValue> arguments;
    // The identity is column 0, so field i is read from column i + 1 below.
    QStringList columns { QStringLiteral("Z_PK") };
    for (qsizetype i = 0; i < entity.attributes.size(); ++i)
        columns.append(entity.column(i));
    QString sql = QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), entity.table())
        + whereClause(entity, request.conditions, arguments);
    // Without a sort there is no ORDER BY, and SQL then promises no order.
    if (request.sort) {
        const qsizetype attribute = request.sort->attribute;
        // SortOrder::saved is -1, so it has to be let through before the range test.
        if (attribute != SortOrder::saved && (attribute < 0 || attribute >= entity.attributes.size()))
            throw PersistenceError(QStringLiteral("The sort names a field that %1 does not have.").arg(entity.name));
        sql += QStringLiteral(" ORDER BY ")
            + (attribute == SortOrder::saved ? QStringLiteral("Z_PK") : entity.column(attribute))
            + (request.sort->ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
    }
    if (request.limit) {
        sql += QStringLiteral(" LIMIT ?");
        // SQLite takes a negative LIMIT as no limit at all; raising it to 0 makes a limit of -5
        // answer no rows. Its mark comes last in the statement, after those of the conditions.
        arguments.append(std::max<qint64>(0, *request.limit));
    }

    QList<std::shared_ptr<PersistentRecord>> records;
    // Held records whose file values changed (another context saved them);
    // updated once the statement is done, so observers never run inside it.
    QList<std::pair<std::shared_ptr<PersistentRecord>, QList<StoredValue>>> refreshed;
    auto& held = m_held[&entity];
    m_connection->execute(sql, arguments, [&](const Connection::Row& row) {
        const qint64 identity = row.integer(0);
        QList<StoredValue> values;
        values.reserve(entity.attributes.size());
        for (qsizetype i = 0; i < entity.attributes.size(); ++i)
            values.append(row.value(static_cast<int>(i) + 1));
        // If the record has since been destroyed, lock() gives null; a new object is made below
        // and takes over the entry.
        if (auto existing = held.value(identity).lock()) {
            // Skipped after the engine has applied the limit, so the result can be shorter than
            // the limit although more rows match.
            if (holds(m_deleted, *existing))
                return;
            // Unsaved edits win over the file's values. The conditions were tested against the
            // file, so such a record can come back with values that do not meet them.
            if (!holds(m_changed, *existing) && existing->m_saved != values)
                refreshed.append({ existing, values });
            records.append(std::move(existing));
            return;
        }
        auto record = make();
        record->m_values = values;
        record->m_saved = std::move(values);
        record->m_identity = identity;
        record->m_context = this;
        held.insert(identity, record);
        records.append(std::move(record));
    });
    for (auto& [record, values] : refreshed) {
        // Both copies are set, so the refreshed record does not count as changed and rollback()
        // keeps the new values.
        record->m_saved = values;
        record->m_values = std::move(values);
        emit record->changed();
    }
    return records;
}

qint64 PersistentContext::count(const Entity& entity, const QList<Condition>& conditions)
{
    assertConfined();
    QList<StoredValue> arguments;
    // Counted by the engine alone: no records are made and the pending lists are not consulted.
    const QString sql
        = QStringLiteral("SELECT count(*) FROM ") + entity.table() + whereClause(entity, conditions, arguments);
    qint64 result = 0;
    m_connection->execute(sql, arguments, [&](const Connection::Row& row) { result = row.integer(0); });
    return result;
}

QList<StoredValue> PersistentContext::values(const Entity& entity, qsizetype attribute)
{
    assertConfined();
    if (attribute < 0 || attribute >= entity.attributes.size())
        throw PersistenceError(QStringLiteral("No field %1 in %2.").arg(attribute).arg(entity.name));
    QList<StoredValue> result;
    // One entry for each row, with duplicates and NULLs kept.
    m_connection->execute(QStringLiteral("SELECT %1 FROM %2").arg(entity.column(attribute), entity.table()), {},
        [&](const Connection::Row& row) { result.append(row.value(0)); });
    return result;
}

} // namespace veltrin::platform
