/*
 * Opens a SQLite file for reading and runs SQL on it row by row. The constructor opens the
 * connection and gives SQLite the address of the token member; query() looks at the same token
 * before each step, so a stop request is noticed both between rows and inside a long step. Rows
 * reach the caller through a Row, which only points at the running statement and therefore must
 * not be kept after the callback. SQLite failures leave as StoreError.
 */
#include "insights/StatisticsDatabase.hpp"

#include "insights/StoreError.hpp"
#include "platform/concurrency/Cancellation.hpp"

#include <sqlite3.h>

namespace veltrin {
namespace {

const QString fallback = QStringLiteral("Could not open dictation statistics.");

// Virtual machine instructions between two looks at the token.
constexpr int progressInterval = 1000;

// SQLite calls this during a step; a nonzero result makes the step end with SQLITE_INTERRUPT.
int stopWhenCancelled(void* token)
{
    return static_cast<const std::stop_token*>(token)->stop_requested() ? 1 : 0;
}

} // namespace

bool StatisticsDatabase::Row::isNull(int column) const
{
    return sqlite3_column_type(m_statement, column) == SQLITE_NULL;
}

QString StatisticsDatabase::Row::text(int column) const
{
    // The text has to be fetched before its length: this call may convert the value to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
    return text ? QString::fromUtf8(text, sqlite3_column_bytes(m_statement, column)) : QString();
}

double StatisticsDatabase::Row::real(int column) const
{
    return sqlite3_column_double(m_statement, column);
}

qint64 StatisticsDatabase::Row::integer(int column) const
{
    return sqlite3_column_int64(m_statement, column);
}

StatisticsDatabase::StatisticsDatabase(const QString& path, std::stop_token token)
    : m_token(std::move(token))
{
    const int result
        = sqlite3_open_v2(path.toUtf8().constData(), &m_database, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
    if (result != SQLITE_OK) {
        // The message is copied before the close frees the handle. The close must happen here
        // because the destructor does not run when the constructor throws.
        const QString error = m_database ? QString::fromUtf8(sqlite3_errmsg(m_database)) : fallback;
        sqlite3_close(m_database);
        m_database = nullptr;
        throw StoreError(error);
    }
    sqlite3_busy_timeout(m_database, 250);
    sqlite3_progress_handler(m_database, progressInterval, stopWhenCancelled, &m_token);
}

StatisticsDatabase::~StatisticsDatabase()
{
    sqlite3_close(m_database);
}

QString StatisticsDatabase::message() const
{
    return m_database ? QString::fromUtf8(sqlite3_errmsg(m_database)) : fallback;
}

void StatisticsDatabase::query(
    const QString& sql, const QList<Argument>& arguments, const std::function<void(const Row&)>& row)
{
    sqlite3_stmt* statement = nullptr;
    // SQL that holds no statement, such as an empty string, prepares with SQLITE_OK and a null
    // statement, hence the second test.
    if (sqlite3_prepare_v2(m_database, sql.toUtf8().constData(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        sqlite3_finalize(statement);
        throw StoreError(message());
    }
    struct Finalize {
        sqlite3_stmt* statement;
        // Also runs when the callback or the cancellation check throws; sqlite3_close refuses to
        // close a connection with an unfinalized statement.
        ~Finalize() { sqlite3_finalize(statement); }
    } finalize { statement };

    for (int i = 0; i < arguments.size(); ++i) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes, since the UTF-8 temporary is gone once the
        // bind call ends.
        if (const auto* text = std::get_if<QString>(&arguments[i]))
            sqlite3_bind_text(statement, i + 1, text->toUtf8().constData(), -1, SQLITE_TRANSIENT);
        else
            sqlite3_bind_double(statement, i + 1, std::get<double>(arguments[i]));
    }
    int result = SQLITE_DONE;
    for (;;) {
        platform::checkCancellation(m_token);
        result = sqlite3_step(statement);
        if (result != SQLITE_ROW)
            break;
        if (row)
            row(Row(statement));
    }
    // An interrupted step should surface as a cancellation, so the token is asked before the
    // result is treated as a store error.
    if (result == SQLITE_INTERRUPT)
        platform::checkCancellation(m_token);
    if (result != SQLITE_DONE)
        throw StoreError(message());
}

void StatisticsDatabase::rollback() noexcept
{
    // The token may be stopped by now: the rollback must still run.
    sqlite3_progress_handler(m_database, 0, nullptr, nullptr);
    sqlite3_exec(m_database, "ROLLBACK", nullptr, nullptr, nullptr);
}

} // namespace veltrin
