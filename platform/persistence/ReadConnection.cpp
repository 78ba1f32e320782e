/*
 * Runs SQL over a read-only SQLite handle whose work a stop token can interrupt. The constructor
 * sets the lock timeout and ties the token to the engine's progress callback; query() then
 * prepares, binds and steps one statement and turns the engine's codes into exceptions.
 */
#include "platform/persistence/ReadConnection.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/persistence/PersistenceError.hpp"

#include <QFile>

#include <sqlite3.h>

namespace veltrin::platform {
namespace {

constexpr int busyTimeoutMilliseconds = 250;

// Virtual machine instructions between two looks at the token.
constexpr int progressInterval = 1000;

// A non-zero answer makes the running sqlite3_step() return SQLITE_INTERRUPT, which query() then
// checks against the token.
int stopWhenCancelled(void* token)
{
    return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

// Finalizes the statement on every path out of query().
struct StatementOwner {
    sqlite3_stmt* statement = nullptr;
    // Finalizing null does nothing, so a failed prepare needs no special case.
    ~StatementOwner() { sqlite3_finalize(statement); }
};

} // namespace

ReadConnection::ReadConnection(const QString& file, std::stop_token token)
    : m_token(std::move(token))
{
    const int code = sqlite3_open_v2(
        QFile::encodeName(file).constData(), &m_database, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (code != SQLITE_OK) {
        // A failed open usually still leaves a handle, which holds the message and must be closed.
        // The message is copied before the close frees it.
        const QString message = m_database ? QString::fromUtf8(sqlite3_errmsg(m_database)) : QString();
        sqlite3_close(m_database);
        m_database = nullptr;
        throw PersistenceError(message);
    }
    if (const int timeout = sqlite3_busy_timeout(m_database, busyTimeoutMilliseconds); timeout != SQLITE_OK) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(m_database));
        // The destructor does not run when the constructor throws, so the handle is closed here.
        sqlite3_close(m_database);
        throw PersistenceError(message);
    }
    // The engine keeps the address of m_token. It stays valid because the object cannot be copied
    // and the destructor closes the handle before the members go.
    sqlite3_progress_handler(m_database, progressInterval, stopWhenCancelled, &m_token);
}

ReadConnection::~ReadConnection()
{
    sqlite3_close(m_database);
}

void ReadConnection::fail() const
{
    throw PersistenceError(QString::fromUtf8(sqlite3_errmsg(m_database)));
}

void ReadConnection::query(const QString& sql, const QList<Argument>& arguments, const RowHandler& row)
{
    StatementOwner owner;
    int code = sqlite3_prepare_v2(m_database, sql.toUtf8().constData(), -1, &owner.statement, nullptr);
    // Text without a statement, such as a lone comment, prepares with SQLITE_OK and a null
    // statement; that counts as a failure too.
    if (code != SQLITE_OK || !owner.statement)
        fail();
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const int parameter = static_cast<int>(i) + 1;
        // SQLITE_TRANSIENT makes the engine copy the text, since the UTF-8 temporary is gone after
        // the call.
        if (const auto* text = std::get_if<QString>(&arguments[i]))
            code = sqlite3_bind_text(owner.statement, parameter, text->toUtf8().constData(), -1, SQLITE_TRANSIENT);
        else
            code = sqlite3_bind_double(owner.statement, parameter, std::get<double>(arguments[i]));
        if (code != SQLITE_OK)
            fail();
    }
    for (;;) {
        checkCancellation(m_token);
        code = sqlite3_step(owner.statement);
        if (code != SQLITE_ROW)
            break;
        if (row)
            row(Row(owner.statement));
    }
    // An interrupt caused by the token leaves as a cancellation; otherwise the code falls through
    // to fail().
    if (code == SQLITE_INTERRUPT)
        checkCancellation(m_token);
    if (code != SQLITE_DONE)
        fail();
}

void ReadConnection::rollback() noexcept
{
    // The token may be stopped by now: the rollback must still run.
    sqlite3_progress_handler(m_database, 0, nullptr, nullptr);
    sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace veltrin::platform
