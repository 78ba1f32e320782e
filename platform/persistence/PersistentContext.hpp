#pragma once
// A context: a scratch pad of records over the container's file. Records are
// inserted, changed and deleted in memory and written to the file together by
// save(), in one transaction: either every change lands or none does.
//
// - Confinement: a context and its records are used on the thread that made
//   it (the main context on the main thread; any other on one queue or task).
// - fetch() and count() read what the file holds (saved rows), without this
//   context's pending deletes; a row already held by the context comes back as
//   the same object: with its unsaved changes when it has any, else brought up
//   to date with the file (emitting changed() when another context saved it).
// - Failures throw PersistenceError with the engine's message. A failed save
//   leaves the file as it was and keeps the pending changes; rollback() drops
//   them and puts the records back to their saved values.
// - Destroying a context drops its pending changes and detaches its records.

#include "platform/persistence/Entity.hpp"
#include "platform/persistence/FetchRequest.hpp"
#include "platform/persistence/PersistentRecord.hpp"

#include <QHash>
#include <QList>
#include <QThread>

#include <functional>
#include <memory>

namespace veltrin::platform {

class Connection;

class PersistentContext {
public:
    explicit PersistentContext(std::shared_ptr<Connection> connection);
    ~PersistentContext();
    PersistentContext(const PersistentContext&) = delete;
    PersistentContext& operator=(const PersistentContext&) = delete;

    // The record must be new: not yet in any context.
    void insert(const std::shared_ptr<PersistentRecord>& record);
    // A record of this context; a pending insert is simply dropped.
    void remove(const std::shared_ptr<PersistentRecord>& record);
    // At save(), deletes every row of the kind that the file then holds;
    // pending inserts of the kind made before this call are dropped.
    void removeAll(const Entity& entity);
    [[nodiscard]] bool hasChanges() const;
    void save();
    void rollback();

    // `Record` is a record kind: default-constructible, with a static entity().
    template <class Record> [[nodiscard]] QList<std::shared_ptr<Record>> fetch(const FetchRequest& request);
    [[nodiscard]] qint64 count(const Entity& entity, const QList<Condition>& conditions = {});
    // The value of one field in every row of the kind that the file holds, in
    // no set order; no records are made, so it serves for many rows.
    [[nodiscard]] QList<StoredValue> values(const Entity& entity, qsizetype attribute);

private:
    friend class PersistentRecord;
    using Factory = std::function<std::shared_ptr<PersistentRecord>()>;

    [[nodiscard]] QList<std::shared_ptr<PersistentRecord>> fetchRecords(
        const Entity& entity, const FetchRequest& request, const Factory& make);
    void recordChanged(PersistentRecord& record);
    void assertConfined() const;
    void forget(PersistentRecord& record);

    std::shared_ptr<Connection> m_connection;
    QThread* m_thread;
    // Rows this context holds, per kind, by identity.
    QHash<const Entity*, QHash<qint64, std::weak_ptr<PersistentRecord>>> m_held;
    QList<std::shared_ptr<PersistentRecord>> m_inserted;
    QList<std::shared_ptr<PersistentRecord>> m_changed;
    QList<std::shared_ptr<PersistentRecord>> m_deleted;
    QList<const Entity*> m_cleared;
};

template <class Record> QList<std::shared_ptr<Record>> PersistentContext::fetch(const FetchRequest& request)
{
    const QList<std::shared_ptr<PersistentRecord>> records
        = fetchRecords(Record::entity(), request, [] { return std::make_shared<Record>(); });
    QList<std::shared_ptr<Record>> typed;
    typed.reserve(records.size());
    for (const auto& record : records)
        typed.append(std::static_pointer_cast<Record>(record));
    return typed;
}

} // namespace veltrin::platform
