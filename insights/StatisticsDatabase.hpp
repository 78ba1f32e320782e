#pragma once
// One read of the store file: a private read-only SQLite connection (opened
// without SQLite's own mutex, used by one call only, closed when the object
// goes) and the query operation the statistics and the tally run their SQL
// through.
//
// - Waits up to 250 ms for a lock the store's writer holds, then fails with
//   SQLite's busy error as StoreError.
// - Cancellation: each statement checks the token before every step, and a
//   progress handler stops a running step (an aggregate does all its work in
//   its first one) once the token is stopped; both throw CancellationError.
// - Internal to the insights library.

#include <QList>
#include <QString>

#include <functional>
#include <stop_token>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace veltrin {

class StatisticsDatabase {
public:
    using Argument = std::variant<QString, double>;

    // A result row: columns counted from 0; NULL reads as 0 or empty.
    class Row {
    public:
        explicit Row(sqlite3_stmt* statement)
            : m_statement(statement)
        {
        }
        [[nodiscard]] bool isNull(int column) const;
        [[nodiscard]] QString text(int column) const;
        [[nodiscard]] double real(int column) const;
        [[nodiscard]] qint64 integer(int column) const;

    private:
        sqlite3_stmt* m_statement;
    };

    // Opens the file at `path` read-only; throws StoreError.
    StatisticsDatabase(const QString& path, std::stop_token token);
    ~StatisticsDatabase();
    StatisticsDatabase(const StatisticsDatabase&) = delete;
    StatisticsDatabase& operator=(const StatisticsDatabase&) = delete;

    // Prepares `sql`, binds argument i to parameter i + 1, and steps it to the
    // end, calling `row` once per result row (its exception is rethrown).
    void query(
        const QString& sql, const QList<Argument>& arguments = {}, const std::function<void(const Row&)>& row = {});

    // BEGIN, `body`, ROLLBACK; on an error of `body` the rollback runs (its
    // own error ignored) and the first error is rethrown.
    template <class Body> auto transaction(Body body)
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
    [[nodiscard]] QString message() const;

    sqlite3* m_database = nullptr;
    std::stop_token m_token;
};

} // namespace veltrin
