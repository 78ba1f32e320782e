#pragma once
// One SQLite connection shared by every thread of a container (internal to
// the persistence layer). Statements are prepared from our own text, with
// every value bound as a parameter; every return code is checked and a failure
// throws PersistenceError with the engine's message.
//
// Thread-safe: each statement runs under the connection's lock, and a
// transaction holds it across its statements. The engine's own mutex
// is off; this lock is the only one.
//
// A statement is prepared once per text and kept, reset, for the next
// execute() of the same text (at most 64 texts are kept).

#include "platform/persistence/Entity.hpp"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

struct sqlite3;
struct sqlite3_stmt;

namespace veltrin::platform {

class Connection {
public:
    // A result row, valid only inside the row callback: columns counted from
    // 0; NULL reads as 0 or empty in the typed reads.
    class Row {
    public:
        explicit Row(sqlite3_stmt* statement)
            : m_statement(statement)
        {
        }
        [[nodiscard]] StoredValue value(int column) const;
        [[nodiscard]] bool isNull(int column) const;
        [[nodiscard]] qint64 integer(int column) const;
        [[nodiscard]] double real(int column) const;
        [[nodiscard]] QString text(int column) const;

    private:
        sqlite3_stmt* m_statement;
    };
    using RowHandler = std::function<void(const Row&)>;

    // Opens (creating when `create`) the file read-write; throws PersistenceError.
    static std::unique_ptr<Connection> open(const QString& file, bool create);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void execute(const QString& sql, const QList<StoredValue>& arguments = {}, const RowHandler& row = {});
    [[nodiscard]] qint64 lastInsertRowId();

    // Runs `body` inside BEGIN IMMEDIATE … COMMIT under the lock; any failure
    // rolls the transaction back and rethrows.
    void transaction(const std::function<void()>& body);

private:
    explicit Connection(sqlite3* database)
        : m_database(database)
    {
    }
    [[noreturn]] void fail(int code);

    struct Lease;

    sqlite3* m_database;
    std::recursive_mutex m_mutex;
    QHash<QByteArray, sqlite3_stmt*> m_statements; // prepared, not running; guarded by m_mutex
};

} // namespace veltrin::platform
