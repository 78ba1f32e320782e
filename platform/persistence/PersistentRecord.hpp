#pragma once
// A record of the persistence layer: the values of one row of its kind, held
// by the context that fetched or inserted it. Record kinds derive from it and
// give typed fields over value()/setValue().
//
// - Identity: a record is equal to another when both are the same stored row
//   (same kind and `identity()`); a context hands out one object per row, so
//   within a context the same row is the same object. Before its first save
//   a record has no identity and equals only itself.
// - Observation: setValue() emits changed() once when the value really
//   changes; views bind to the kinds' properties, which notify with changed().
// - Confinement: a record is used on its context's thread only. It may outlive
//   its context; it is then detached, and changes to it are never saved.

#include "platform/persistence/Entity.hpp"

#include <QObject>

#include <memory>
#include <optional>

namespace veltrin::platform {

class PersistentContext;

class PersistentRecord : public QObject, public std::enable_shared_from_this<PersistentRecord> {
    Q_OBJECT
public:
    explicit PersistentRecord(const Entity& entity);

    [[nodiscard]] const Entity& entity() const { return *m_entity; }
    [[nodiscard]] bool isDeleted() const { return m_deleted; }
    [[nodiscard]] bool sameRecord(const PersistentRecord& other) const;

    [[nodiscard]] const StoredValue& value(qsizetype attribute) const { return m_values.at(attribute); }
    void setValue(qsizetype attribute, const StoredValue& value);

signals:
    void changed();

private:
    friend class PersistentContext;

    const Entity* m_entity;
    QList<StoredValue> m_values;
    QList<StoredValue> m_saved; // the values as the file holds them, for rollback
    std::optional<qint64> m_identity;
    PersistentContext* m_context = nullptr;
    bool m_deleted = false;
};

} // namespace veltrin::platform
