#include "platform/persistence/Connection.hpp"

#include "platform/persistence/PersistenceError.hpp"

#include <QFile>

#include <sqlite3.h>

namespace veltrin::platform {
namespace {

// How long a statement waits for another connection's lock (the insights'
// reader) before it fails with the busy error.
constexpr int busyTimeoutMilliseconds = 5000;

QString engineMessage(sqlite3* database, int code)
{
    if (database)
        return QString::fromUtf8(sqlite3_errmsg(database));
    return QString::fromUtf8(sqlite3_errstr(code));
}

// How many prepared statements a connection keeps for their next use. The
// layer's statements come from a small set of texts (values are always
// bound), so this holds all of them.
constexpr qsizetype keptStatements = 64;

} // namespace

StoredValue Connection::Row::value(int column) const
{
    switch (sqlite3_column_type(m_statement, column)) {
    case SQLITE_INTEGER:
        return static_cast<qint64>(sqlite3_column_int64(m_statement, column));
    case SQLITE_FLOAT:
        return sqlite3_column_double(m_statement, column);
    case SQLITE_NULL:
        return std::monostate {};
    default:
        return text(column);
    }
}

bool Connection::Row::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

qint64 Connection::Row::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

double Connection::Row::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

QString Connection::Row::text(int column) const
{
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
}

std::unique_ptr<Connection> Connection::open(const QString& file, bool create)
{
    sqlite3* database = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    const int code = sqlite3_open_v2(QFile::encodeName(file).constData(), &database, flags, nullptr);
    if (code != SQLITE_OK) {
        const QString message = engineMessage(database, code);
        sqlite3_close(database);
        throw PersistenceError(message);
    }
    std::unique_ptr<Connection> connection(new Connection(database));
    const int timeout = sqlite3_busy_timeout(database, busyTimeoutMilliseconds);
    if (timeout != SQLITE_OK)
        connection->fail(timeout);
    return connection;
}

Connection::~Connection()
{
    for (sqlite3_stmt* statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    sqlite3_close_v2(m_database);
}

// Hands a prepared statement back on every path out of execute(): reset, its
// values dropped, and kept for the next execute() of the same text unless one
// is kept already (a statement run inside its own row handler).
struct Connection::Lease {
    Connection& connection;
    QByteArray text;
    sqlite3_stmt* statement = nullptr;

    ~Lease()
    {
        if (!statement)
            return;
        sqlite3_reset(statement);
        sqlite3_clear_bindings(statement);
        auto& kept = connection.m_statements;
        if (kept.contains(text)) {
            sqlite3_finalize(statement);
            return;
        }
        if (kept.size() >= keptStatements) {
            sqlite3_finalize(kept.begin().value());
            kept.erase(kept.begin());
        }
        try {
            kept.insert(text, statement);
        } catch (...) { // no room to keep it: the next run prepares it anew
            sqlite3_finalize(statement);
        }
    }
};

void Connection::fail(int code)
{
    throw PersistenceError(engineMessage(m_database, code));
}

void Connection::execute(const QString& sql, const QList<StoredValue>& arguments, const RowHandler& row)
{
    const std::lock_guard guard(m_mutex);
    Lease owner { *this, sql.toUtf8() };
    int code = SQLITE_OK;
    // Taken out while it runs, so that a nested execute() of the same text prepares its own.
    owner.statement = m_statements.take(owner.text);
    if (!owner.statement) {
        code = sqlite3_prepare_v3(m_database, owner.text.constData(), static_cast<int>(owner.text.size()),
            SQLITE_PREPARE_PERSISTENT, &owner.statement, nullptr);
        if (code != SQLITE_OK)
            fail(code);
        if (!owner.statement)
            throw PersistenceError(QStringLiteral("Empty statement."));
    }
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const int parameter = static_cast<int>(i) + 1;
        const StoredValue& argument = arguments.at(i);
        if (const auto* integer = std::get_if<qint64>(&argument)) {
            code = sqlite3_bind_int64(owner.statement, parameter, *integer);
        } else if (const auto* real = std::get_if<double>(&argument)) {
            code = sqlite3_bind_double(owner.statement, parameter, *real);
        } else if (const auto* string = std::get_if<QString>(&argument)) {
            const QByteArray utf8 = string->toUtf8();
            code = sqlite3_bind_text64(owner.statement, parameter, utf8.constData(),
                static_cast<sqlite3_uint64>(utf8.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
        } else {
            code = sqlite3_bind_null(owner.statement, parameter);
        }
        if (code != SQLITE_OK)
            fail(code);
    }
    while ((code = sqlite3_step(owner.statement)) == SQLITE_ROW) {
        if (row)
            row(Row(owner.statement));
    }
    if (code != SQLITE_DONE)
        fail(code);
}

qint64 Connection::lastInsertRowId()
{
    const std::lock_guard guard(m_mutex);
    return sqlite3_last_insert_rowid(m_database);
}

void Connection::transaction(const std::function<void()>& body)
{
    const std::lock_guard guard(m_mutex);
    execute(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        body();
        execute(QStringLiteral("COMMIT"));
    } catch (...) {
        // A failed COMMIT may already have ended the transaction; then there
        // is nothing left to roll back and the first error is the one to tell.
        if (!sqlite3_get_autocommit(m_database)) {
            try {
                execute(QStringLiteral("ROLLBACK"));
            } catch (const PersistenceError&) {
            }
        }
        throw;
    }
}

} // namespace veltrin::platform
