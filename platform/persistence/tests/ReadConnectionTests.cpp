/*
 * Checks the snapshots and the error handling of the read-only connection while a raw second
 * handle writes to the same store. The fixture opens the writer first, because a read-only open
 * cannot create the file, and seeds the table with one row.
 */
#include "platform/persistence/PersistenceError.hpp"
#include "platform/persistence/ReadConnection.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace veltrin::platform {
namespace {

class ReadConnectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file()).constData(), &writer), SQLITE_OK);
        // Write-ahead logging lets the writer commit while a reader's snapshot is open, which the
        // snapshot test needs.
        write("PRAGMA journal_mode = WAL; CREATE TABLE ZNOTE (ZTITLE TEXT); INSERT INTO ZNOTE VALUES ('first')");
    }
    void TearDown() override { sqlite3_close(writer); }

    [[nodiscard]] QString file() const { return dir.path() + QStringLiteral("/notes.store"); }
    void write(const char* sql) const
    {
        ASSERT_EQ(sqlite3_exec(writer, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(writer);
    }
    [[nodiscard]] static qint64 count(ReadConnection& connection)
    {
        qint64 rows = -1;
        // Both conditions hold for the rows used here; they serve to bind one text and one double.
        connection.query(QStringLiteral("SELECT count(*) FROM ZNOTE WHERE ZTITLE != ?1 OR ?2 > 0"),
            { QStringLiteral("none"), 1.0 }, [&](const ReadConnection::Row& row) { rows = row.integer(0); });
        return rows;
    }

    QTemporaryDir dir;
    sqlite3* writer = nullptr;
};

TEST_F(ReadConnectionTest, ASnapshotSeesOneStateWhileAnotherConnectionWrites)
{
    ReadConnection connection(file(), {});
    const auto counts = connection.snapshot([&] {
        // In SQLite a plain BEGIN does not fix the snapshot yet, the first read does. This count
        // must therefore come before the write.
        const qint64 before = count(connection);
        write("INSERT INTO ZNOTE VALUES ('second')");
        return std::pair { before, count(connection) };
    });
    EXPECT_EQ(counts, (std::pair<qint64, qint64>(1, 1)));
    // The snapshot ended with its rollback: the next one sees the write.
    EXPECT_EQ(connection.snapshot([&] { return count(connection); }), 2);
}

TEST_F(ReadConnectionTest, NeverWritesAndEndsItsSnapshotOnAFailure)
{
    ReadConnection connection(file(), {});
    try {
        connection.snapshot([&] {
            connection.query(QStringLiteral("INSERT INTO ZNOTE VALUES ('mine')"));
            // snapshot() keeps its body's result in a variable, so the body must return a value.
            return 0;
        });
        ADD_FAILURE() << "a read-only connection wrote";
    } catch (const PersistenceError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("attempt to write a readonly database"));
    }
    // No transaction was left open: a new snapshot begins.
    EXPECT_EQ(connection.snapshot([&] { return count(connection); }), 1);
}

} // namespace
} // namespace veltrin::platform
