#pragma once
// The container: one SQLite file holding the tables of a fixed set of record
// kinds (Entity.hpp gives their layout), and the contexts that work on it.
//
// - open() creates the file and its tables when missing (or empty), or checks
//   that an existing file has every table and column the kinds need (there is
//   one layout version and no migration). The file is kept in WAL journal
//   mode, so a separate read-only connection sees every saved row and is
//   rarely kept waiting; a busy file is waited for up to a few seconds.
// - A new file is made whole under the name "<file>.partial" (switched to WAL
//   before anything is created in it, then its layout in one transaction,
//   synced) and only then renamed to `file`: a process killed while making it
//   leaves no file, or one in WAL mode with every table, never a rollback
//   journal that a read-only reader could not recover.
// - Durability: SQLite's own synchronous setting is kept, FULL in WAL mode,
//   so a save that returned is in the log on the disk and survives a power
//   cut.
// - The file, its log and its shared memory are readable by their owner only
//   (0600): made so, and tightened when an existing file opens.
// - open() throws PersistenceError (not a database, unreadable, a directory
//   where files cannot be made, a layout that does not match); nothing in an
//   existing file is changed by a failed open.
// - Thread-safe: the container may be shared by every thread. Each context is
//   confined to the thread that made it; mainContext() belongs to the main
//   thread and lives as long as the container.

#include "platform/persistence/Entity.hpp"
#include "platform/persistence/PersistentContext.hpp"

#include <QList>
#include <QString>

#include <memory>
#include <mutex>

namespace veltrin::platform {

class Connection;

class PersistentContainer {
public:
    // `entities` must outlive the container.
    [[nodiscard]] static std::shared_ptr<PersistentContainer> open(
        const QString& file, const QList<const Entity*>& entities);
    ~PersistentContainer();
    PersistentContainer(const PersistentContainer&) = delete;
    PersistentContainer& operator=(const PersistentContainer&) = delete;

    [[nodiscard]] const QString& file() const { return m_file; }
    // Whether this open made the file (it was absent or empty), rather than
    // finding one that an earlier run had written.
    [[nodiscard]] bool created() const { return m_created; }
    // Main thread only.
    [[nodiscard]] PersistentContext& mainContext();
    // A context for the calling thread's queue or task.
    [[nodiscard]] std::unique_ptr<PersistentContext> newContext() const;

private:
    PersistentContainer(QString file, std::shared_ptr<Connection> connection, bool created);

    QString m_file;
    bool m_created;
    std::shared_ptr<Connection> m_connection;
    std::once_flag m_mainOnce;
    std::unique_ptr<PersistentContext> m_main;
};

} // namespace veltrin::platform
