/*
 * Tries out the container, its contexts and their records on real store files in a temporary
 * directory. A small record kind supplies a table with a text, a real that may be null and a date.
 * The tests typically change records through one context, save, and look at the outcome through
 * the same context, another one or a raw SQLite handle. The raw handle also plants triggers,
 * foreign layouts and leftovers that the container has to cope with or refuse.
 */
#include "platform/persistence/PersistenceError.hpp"
#include "platform/persistence/PersistentContainer.hpp"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sqlite3.h>

namespace veltrin::platform {
namespace {

// A small record kind of the tests' own: table ZNOTE.
class Note final : public PersistentRecord {
public:
    Note()
        : PersistentRecord(entity())
    {
    }
    static const Entity& entity()
    {
        // Static because each record keeps a pointer to its entity. The order here fixes the
        // indexes used below: 0 is the title, 1 the score, 2 the date.
        static const Entity entity {
            QStringLiteral("Note"),
            {
                { QStringLiteral("title"), AttributeType::text, false, false, QString() },
                { QStringLiteral("score"), AttributeType::real, true, false, {} },
                { QStringLiteral("when"), AttributeType::date, false, true, 0.0 },
            },
        };
        return entity;
    }
    [[nodiscard]] QString title() const { return storedText(value(0)); }
    void setTitle(const QString& title) { setValue(0, title); }
    void setScore(std::optional<double> score) { setValue(1, storedValue(score)); }
};

// Makes a record that belongs to no context until a test inserts it.
std::shared_ptr<Note> note(const QString& title)
{
    auto record = std::make_shared<Note>();
    record->setTitle(title);
    return record;
}

// Runs SQL behind the container's back on a handle of its own, creating the file if there is none.
// A failed ASSERT_EQ returns from this function only, not from the test that called it.
void run(const QString& file, const char* sql)
{
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open_v2(
                  QFile::encodeName(file).constData(), &database, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
        SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(database);
    sqlite3_close(database);
}

// A file that cannot be opened reads as empty, the same as a file without content.
QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

class Persistence : public ::testing::Test {
protected:
    [[nodiscard]] QString file() const { return dir.path() + QStringLiteral("/notes.store"); }
    // Each call opens the same path, so a test can reopen its store by calling this again.
    [[nodiscard]] std::shared_ptr<PersistentContainer> open() const
    {
        return PersistentContainer::open(file(), { &Note::entity() });
    }

    // The fixture is built anew for each test and the directory is removed with it, so no test
    // sees another's files.
    QTemporaryDir dir;
};

// Within one context, two fetches must give the same object for a row, which is why pointers are
// compared. Another context has its own object for that row, and only sameRecord() matches the
// two. Equal titles do not make two rows one record.
TEST_F(Persistence, ARowIsOneRecordPerContextAndEqualFieldsAreStillTwoRecords)
{
    const auto container = open();
    auto writer = container->newContext();
    writer->insert(note(QStringLiteral("same")));
    writer->insert(note(QStringLiteral("same")));
    writer->save();

    auto& context = container->mainContext();
    const auto first = context.fetch<Note>({});
    const auto again = context.fetch<Note>({});
    ASSERT_EQ(first.size(), 2);
    EXPECT_EQ(first.at(0).get(), again.at(0).get());
    EXPECT_FALSE(first.at(0)->sameRecord(*first.at(1)));
    auto other = container->newContext();
    const auto elsewhere = other->fetch<Note>({});
    EXPECT_NE(elsewhere.at(0).get(), first.at(0).get());
    EXPECT_TRUE(elsewhere.at(0)->sameRecord(*first.at(0)));

    // A save elsewhere reaches the held record at its next fetch.
    elsewhere.at(0)->setTitle(QStringLiteral("renamed"));
    other->save();
    // The spy starts after the other context has saved, so the one signal it counts comes from the
    // fetch that refreshes the held record.
    QSignalSpy changed(first.at(0).get(), &PersistentRecord::changed);
    (void)context.fetch<Note>({});
    EXPECT_EQ(first.at(0)->title(), QStringLiteral("renamed"));
    EXPECT_EQ(changed.count(), 1);
}

TEST_F(Persistence, AFailedSaveChangesNothingAndRollbackRestoresTheRecords)
{
    const auto container = open();
    auto& context = container->mainContext();
    context.insert(note(QStringLiteral("kept")));
    context.save();
    // The trigger refuses updates but not inserts, so the save below fails because of the changed
    // record while the new one alone would pass.
    run(file(), "CREATE TRIGGER refuse BEFORE UPDATE ON ZNOTE BEGIN SELECT RAISE(ABORT, 'refused'); END");

    const auto record = context.fetch<Note>({}).first();
    record->setTitle(QStringLiteral("changed"));
    context.insert(note(QStringLiteral("new")));
    EXPECT_THROW(context.save(), PersistenceError);
    EXPECT_TRUE(context.hasChanges());
    // A fresh context still counts one row, so the insert that shared the failed save did not stay
    // in the file either.
    EXPECT_EQ(container->newContext()->count(Note::entity()), 1);

    // The rollback takes the title from "changed" back to "kept", a single real change and so a
    // single signal.
    QSignalSpy changed(record.get(), &PersistentRecord::changed);
    context.rollback();
    EXPECT_FALSE(context.hasChanges());
    EXPECT_EQ(record->title(), QStringLiteral("kept"));
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(container->newContext()->fetch<Note>({}).first()->title(), QStringLiteral("kept"));
}

TEST_F(Persistence, ChangedIsEmittedOncePerRealChange)
{
    const auto record = note(QStringLiteral("a"));
    QSignalSpy changed(record.get(), &PersistentRecord::changed);
    record->setTitle(QStringLiteral("a"));
    record->setTitle(QStringLiteral("b"));
    // The score starts out null, so this sets null over null and stays silent. Of the four calls
    // only "a" to "b" and null to 1.5 change a value, hence two signals.
    record->setScore(std::nullopt);
    record->setScore(1.5);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(Persistence, ConditionsSortAndLimitSelectTheRecordsAndValuesNeverBecomeSql)
{
    const auto container = open();
    auto context = container->newContext();
    for (int i = 0; i < 5; ++i) {
        auto record = note(QStringLiteral("n%1").arg(i));
        record->setValue(2, double(i));
        record->setScore(i % 2 ? std::optional<double>(i) : std::nullopt);
        context->insert(record);
    }
    context->save();

    // The records n0 to n4 have the dates 0 to 4, and only n1 and n3 have a score. The first
    // condition leaves n1 and n3, a date below 4 keeps both, and the descending sort with a limit
    // of one picks n3.
    FetchRequest request;
    request.conditions = { { 1, Condition::Comparison::isNotNull, {} }, { 2, Condition::Comparison::less, 4.0 } };
    request.sort = SortOrder { 2, false };
    request.limit = 1;
    const auto newest = context->fetch<Note>(request);
    ASSERT_EQ(newest.size(), 1);
    EXPECT_EQ(newest.first()->title(), QStringLiteral("n3"));
    // If the text were pasted into the SQL, its quote would end the literal and OR 1=1 would match
    // every row. Taken as a plain value it equals no title, so the count is 0.
    EXPECT_EQ(
        context->count(Note::entity(), { { 0, Condition::Comparison::equal, QStringLiteral("x' OR 1=1 --") } }), 0);

    // The order of saving, whatever the fields hold.
    auto late = note(QStringLiteral("late"));
    // This record has the lowest date but is saved last. A descending sort by date would put it at
    // the end, while the order of saving puts it first, before n4.
    late->setValue(2, -1.0);
    context->insert(late);
    context->save();
    FetchRequest lastSaved;
    lastSaved.sort = SortOrder { SortOrder::saved, false };
    lastSaved.limit = 2;
    QStringList titles;
    for (const auto& record : context->fetch<Note>(lastSaved))
        titles.append(record->title());
    EXPECT_EQ(titles, (QStringList { QStringLiteral("late"), QStringLiteral("n4") }));

    // The insert comes after removeAll() and before the same save, and it must survive: one row is
    // left. The record fetched earlier has to learn that it is deleted.
    context->removeAll(Note::entity());
    context->insert(note(QStringLiteral("after")));
    context->save();
    EXPECT_TRUE(newest.first()->isDeleted());
    EXPECT_EQ(context->count(Note::entity()), 1);
}

TEST_F(Persistence, AnExistingFileWhoseLayoutDoesNotMatchIsRefusedAndLeftAlone)
{
    // This table has no columns for the score and the date. Comparing the bytes shows that the
    // refused open did not even switch the journal mode, which would alter the file's header.
    run(file(),
        "CREATE TABLE ZNOTE (Z_PK INTEGER PRIMARY KEY, ZTITLE TEXT); INSERT INTO ZNOTE (ZTITLE) VALUES ('old')");
    const QByteArray before = contents(file());
    EXPECT_THROW((void)open(), PersistenceError);
    EXPECT_EQ(contents(file()), before);
}

TEST_F(Persistence, TheFileIsKeptInWriteAheadLogModeWithAnIndexedDate)
{
    const auto container = open();
    // The journal mode of write-ahead logging is stored in the file, so a separate handle can see
    // what the container set.
    sqlite3* database = nullptr;
    ASSERT_EQ(
        sqlite3_open_v2(QFile::encodeName(file()).constData(), &database, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database, "PRAGMA journal_mode", -1, &statement, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)), "wal");
    sqlite3_finalize(statement);
    ASSERT_EQ(sqlite3_prepare_v2(database,
                  "SELECT count(*) FROM sqlite_schema WHERE type = 'index' AND name = 'ZNOTE_ZWHEN_INDEX'", -1,
                  &statement, nullptr),
        SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(statement, 0), 1);
    sqlite3_finalize(statement);
    sqlite3_close(database);
}

TEST_F(Persistence, AnOpenTellsWhetherItMadeTheFile)
{
    // Each container is a temporary that is released at the end of its statement, so the second
    // call finds a finished file.
    EXPECT_TRUE(open()->created());
    EXPECT_FALSE(open()->created());
    // No log, shared-memory or temporary file may remain beside the store once it is closed.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("notes.store") });

    // An empty file holds no store: it is made anew, like a missing one.
    const QString other = dir.path() + QStringLiteral("/empty.store");
    QFile empty(other);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    // Nothing was written, so the file exists with zero bytes.
    empty.close();
    EXPECT_TRUE(PersistentContainer::open(other, { &Note::entity() })->created());
}

// Files a run killed while making the store left behind: a half-made store
// under the temporary name, and beside an empty file the journal of an older
// run, which would otherwise be rolled back into the new file.
TEST_F(Persistence, ANewStoreIsMadeWholeWhateverAKilledRunLeft)
{
    run(file() + QStringLiteral(".partial"), "CREATE TABLE ZHALF (Z_PK INTEGER PRIMARY KEY)");
    QFile empty(file());
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    QFile journal(file() + QStringLiteral("-journal"));
    ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
    ASSERT_EQ(journal.write(QByteArray(512, '\xd9')), 512);
    journal.close();

    {
        // The inner scope releases the context and the container before the directory is listed;
        // while they are open, the log files may lie beside the store.
        const auto container = open();
        EXPECT_TRUE(container->created());
        const auto context = container->newContext();
        context->insert(note(QStringLiteral("first")));
        context->save();
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList { QStringLiteral("notes.store") });
    const auto context = open()->newContext();
    EXPECT_EQ(context->count(Note::entity()), 1);
}

TEST_F(Persistence, ValuesReadOneFieldOfEverySavedRow)
{
    const auto container = open();
    const auto context = container->newContext();
    context->insert(note(QStringLiteral("one")));
    context->insert(note(QStringLiteral("two")));
    context->save();
    // This record is held by the context but is not in the file yet, so its title must be missing
    // from the values.
    context->insert(note(QStringLiteral("unsaved")));
    QStringList titles;
    for (const StoredValue& value : context->values(Note::entity(), 0))
        titles.append(storedText(value));
    // The call asks for no order, so the titles are sorted before they are compared.
    titles.sort();
    EXPECT_EQ(titles, (QStringList { QStringLiteral("one"), QStringLiteral("two") }));
    // The kind has the attributes 0 to 2, so 3 is the first index out of range and must give an
    // error.
    EXPECT_THROW((void)context->values(Note::entity(), 3), PersistenceError);
}

} // namespace
} // namespace veltrin::platform
