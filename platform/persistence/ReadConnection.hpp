#pragma once
// A private read-only SQLite connection for one reader on one thread, for SQL
// run straight over a store file beside the container that writes it.
//
// - Opened without the engine's own mutex: one call uses it, then it goes.
// - Waits up to 250 ms for a lock another connection holds, then fails with
//   the engine's busy error.
// - Cancellation: each statement checks the token before every step, and a
//   progress handler stops a running step (an aggregate does all its work in
//   its first one) once the token is stopped; both throw CancellationError.
// - Every return code is checked; a failure throws PersistenceError with the
//   engine's message, an empty one when the engine gave no connection.

#include "platform/persistence/Connection.hpp"

#include <QList>
#include <QString>

#include <functional>
#include <stop_token>
#include <variant>

struct sqlite3;

namespace veltrin::platform {

class ReadConnection {
public:
    using Argument = std::variant<QString, double>;
    using Row = Connection::Row; // columns counted from 0; NULL reads as 0 or empty
    using RowHandler = Connection::RowHandler;

    ReadConnection(const QString& file, std::stop_token token);
    ~ReadConnection();
    ReadConnection(const ReadConnection&) = delete;
    ReadConnection& operator=(const ReadConnection&) = delete;

    // Prepares `sql`, binds argument i to parameter i + 1, and steps it to the
    // end, calling `row` once per result row (its exception is rethrown).
    void query(const QString& sql, const QList<Argument>& arguments = {}, const RowHandler& row = {});

    // BEGIN, `body`, ROLLBACK: every query of `body` sees one snapshot of the
    // file. On an error of `body` the rollback runs (its own error ignored)
    // and the first error is rethrown.
    template <class Body> auto snapshot(Body body)
    {
        query(QStringLiteral("BEGIN"));
        try {
            auto result = body();
            rollback();
            return result;
        } catch (...) {
            rollback();
            throw;
        }
    }

private:
    void rollback() noexcept;
    [[noreturn]] void fail() const;

    sqlite3* m_database = nullptr;
    std::stop_token m_token;
};

} // namespace veltrin::platform
