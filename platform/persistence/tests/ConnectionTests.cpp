// The connection keeps each statement it prepared for the next run of the
// same text: a kept statement must behave as a fresh one, whatever ran in
// between (another connection's writes and schema changes, a failure, the
// same text inside its own rows, more texts than are kept).

#include "platform/persistence/Connection.hpp"
#include "platform/persistence/PersistenceError.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace veltrin::platform {
namespace {

class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        connection = Connection::open(dir.path() + QStringLiteral("/notes.store"), true);
        connection->execute(QStringLiteral("PRAGMA journal_mode = WAL"));
        connection->execute(QStringLiteral("CREATE TABLE ZNOTE (ZTITLE TEXT)"));
        ASSERT_EQ(sqlite3_open(QFile::encodeName(dir.path() + QStringLiteral("/notes.store")).constData(), &other),
            SQLITE_OK);
    }
    void TearDown() override { sqlite3_close(other); }

    // Runs `sql` on a second connection to the same file; answers its first column's first value.
    qint64 elsewhere(const char* sql) const
    {
        qint64 first = -1;
        char* error = nullptr;
        const int code = sqlite3_exec(
            other, sql,
            [](void* into, int, char** values, char**) {
                *static_cast<qint64*>(into) = values[0] ? QByteArray(values[0]).toLongLong() : -1;
                return 0;
            },
            &first, &error);
        EXPECT_EQ(code, SQLITE_OK) << (error ? error : "");
        sqlite3_free(error);
        return first;
    }
    QStringList titles(const QString& sql = QStringLiteral("SELECT ZTITLE FROM ZNOTE ORDER BY ZTITLE")) const
    {
        QStringList titles;
        connection->execute(sql, {}, [&](const Connection::Row& row) { titles.append(row.text(0)); });
        return titles;
    }
    void add(const QString& title) const
    {
        connection->execute(QStringLiteral("INSERT INTO ZNOTE (ZTITLE) VALUES (?)"), { StoredValue(title) });
    }

    QTemporaryDir dir;
    std::unique_ptr<Connection> connection;
    sqlite3* other = nullptr;
};

TEST_F(ConnectionTest, AKeptStatementSeesOtherWritesAndHoldsNoSnapshotBetweenRuns)
{
    add(QStringLiteral("a"));
    EXPECT_EQ(titles(), QStringList { QStringLiteral("a") });
    elsewhere("INSERT INTO ZNOTE VALUES ('b')");
    EXPECT_EQ(titles(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    // A statement left holding its read would keep the log from being emptied
    // (the checkpoint's first column is 1 when it could not finish).
    EXPECT_EQ(elsewhere("PRAGMA wal_checkpoint(TRUNCATE)"), 0);
    // A handler that throws stops its statement half-way; it is reset all the same.
    add(QStringLiteral("c"));
    EXPECT_THROW(connection->execute(QStringLiteral("SELECT ZTITLE FROM ZNOTE ORDER BY ZTITLE"), {},
                     [](const Connection::Row&) { throw PersistenceError(QStringLiteral("stop")); }),
        PersistenceError);
    EXPECT_EQ(elsewhere("PRAGMA wal_checkpoint(TRUNCATE)"), 0);
    EXPECT_EQ(titles().size(), 3);
}

TEST_F(ConnectionTest, AKeptStatementFollowsASchemaChangeAndAFailureLeavesItUsable)
{
    add(QStringLiteral("a"));
    elsewhere("CREATE TRIGGER refuse BEFORE INSERT ON ZNOTE BEGIN SELECT RAISE(ABORT, 'refused'); END");
    try {
        add(QStringLiteral("b"));
        ADD_FAILURE() << "the trigger did not refuse";
    } catch (const PersistenceError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("refused"));
    }
    elsewhere("DROP TRIGGER refuse");
    add(QStringLiteral("b"));
    elsewhere("ALTER TABLE ZNOTE ADD COLUMN ZSCORE REAL");
    EXPECT_EQ(titles(QStringLiteral("SELECT * FROM ZNOTE ORDER BY ZTITLE")),
        (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
    EXPECT_EQ(titles(), (QStringList { QStringLiteral("a"), QStringLiteral("b") }));
}

TEST_F(ConnectionTest, TheSameTextInsideItsOwnRowsAndMoreTextsThanAreKeptGiveTheirRows)
{
    add(QStringLiteral("a"));
    add(QStringLiteral("b"));
    QStringList pairs;
    const QString sql = QStringLiteral("SELECT ZTITLE FROM ZNOTE ORDER BY ZTITLE");
    for (int round = 0; round < 2; ++round) {
        connection->execute(sql, {}, [&](const Connection::Row& outer) {
            const QString first = outer.text(0);
            for (const QString& second : titles(sql))
                pairs.append(first + second);
        });
    }
    EXPECT_EQ(pairs,
        (QStringList { QStringLiteral("aa"), QStringLiteral("ab"), QStringLiteral("ba"), QStringLiteral("bb"),
            QStringLiteral("aa"), QStringLiteral("ab"), QStringLiteral("ba"), QStringLiteral("bb") }));

    for (int round = 0; round < 2; ++round) {
        for (int n = 0; n < 100; ++n) {
            qint64 sum = -1;
            connection->execute(QStringLiteral("SELECT ? + %1").arg(n), { qint64(round) },
                [&](const Connection::Row& row) { sum = row.integer(0); });
            ASSERT_EQ(sum, n + round);
        }
    }
}

} // namespace
} // namespace veltrin::platform
