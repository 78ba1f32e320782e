/*
 * Tests the defaults store against its real JSON file, in which each key maps to an object naming
 * the type of its value, such as {"string": "Dark"}. The cases write through one `Defaults`
 * object, a second one, a helper process or raw file access, and then compare what is read, what
 * is signalled through `changed` and which bytes are on disk. `set` reports whether the write
 * worked, while `store` returns at once and leaves the write to a background thread that `flush`
 * waits for. A temporary home must exist before `fileFor` is called, since it decides where the
 * file lies.
 */
#include "platform/core/Defaults.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QPoint>
#include <QProcess>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <limits>

using veltrin::platform::Defaults;

namespace {

// One value to write and what a fresh reader should get back. The two differ where the store
// widens a type, as with int to qint64. `name` becomes the last part of the test's name.
struct RoundTrip {
    const char* name;
    QVariant stored;
    QVariant expected;
};

class DefaultsRoundTrip : public ::testing::TestWithParam<RoundTrip> {
protected:
    veltrin::testing::TemporaryHome home;
};

TEST_P(DefaultsRoundTrip, valueComesBackFromTheFileWithItsType)
{
    const RoundTrip& c = GetParam();
    const QString file = Defaults::fileFor(QStringLiteral("app.veltrin"));
    {
        // The writer is gone before the reader opens the file, so the value can only come from
        // disk.
        Defaults writer(file);
        ASSERT_TRUE(writer.set(QStringLiteral("key"), c.stored));
    }
    Defaults reader(file);
    const QVariant read = reader.value(QStringLiteral("key"));
    // The type is checked by itself because QVariant's equality converts between number types: int
    // 42 equals qint64 42.
    EXPECT_EQ(read.typeId(), c.expected.typeId()) << read.typeName();
    EXPECT_EQ(read, c.expected);
}

// The 123 milliseconds show whether a date keeps its fraction of a second.
const QDateTime someDate = QDateTime::fromMSecsSinceEpoch(1'765'000'000'123, Qt::UTC);

// 9,007,199,254,740,993 is 2^53 + 1, which a double would round to ...992, so it shows that
// integers do not pass through one. The byte array is given its length, 4, because it starts with
// a NUL that would otherwise end it. Widening reaches into containers too: the 7 in the dictionary
// comes back as qint64.
INSTANTIATE_TEST_SUITE_P(Types, DefaultsRoundTrip,
    ::testing::Values(RoundTrip { "boolean", QVariant(true), QVariant(true) },
        RoundTrip { "int_becomes_integer", QVariant(int(42)), QVariant(qint64(42)) },
        RoundTrip { "integer_beyond_double_precision", QVariant(qint64(9'007'199'254'740'993)),
            QVariant(qint64(9'007'199'254'740'993)) },
        RoundTrip { "integer_minimum", QVariant(std::numeric_limits<qint64>::min()),
            QVariant(std::numeric_limits<qint64>::min()) },
        RoundTrip { "double", QVariant(0.25), QVariant(0.25) },
        RoundTrip { "text", QVariant(QStringLiteral("en,de ✓")), QVariant(QStringLiteral("en,de ✓")) },
        RoundTrip { "data", QVariant(QByteArray("\0\x01{}", 4)), QVariant(QByteArray("\0\x01{}", 4)) },
        RoundTrip { "date", QVariant(someDate), QVariant(someDate) },
        RoundTrip { "array", QVariant(QVariantList { QVariant(true), QVariant(QStringLiteral("x")) }),
            QVariant(QVariantList { QVariant(true), QVariant(QStringLiteral("x")) }) },
        RoundTrip { "dictionary", QVariant(QVariantMap { { QStringLiteral("n"), QVariant(7) } }),
            QVariant(QVariantMap { { QStringLiteral("n"), QVariant(qint64(7)) } }) }),
    [](const auto& info) { return std::string(info.param.name); });

// Members are built in the order they are declared, so `home` has to stand before `file`, whose
// path is worked out below it.
class DefaultsTest : public ::testing::Test {
protected:
    veltrin::testing::TemporaryHome home;
    QString file = Defaults::fileFor(QStringLiteral("app.veltrin"));
};

TEST_F(DefaultsTest, valueOfAnotherTypeReadsAsAbsent)
{
    Defaults defaults(file);
    ASSERT_TRUE(defaults.set(QStringLiteral("onboarded"), QStringLiteral("yes")));
    EXPECT_FALSE(defaults.boolean(QStringLiteral("onboarded")).has_value());
    EXPECT_FALSE(defaults.integer(QStringLiteral("onboarded")).has_value());
    EXPECT_EQ(defaults.string(QStringLiteral("onboarded")), QStringLiteral("yes"));

    ASSERT_TRUE(defaults.set(QStringLiteral("count"), 3));
    // Typed reads do not convert: the integer 3 is absent when asked for as a real.
    EXPECT_FALSE(defaults.real(QStringLiteral("count")).has_value());
    EXPECT_EQ(defaults.integer(QStringLiteral("count")), 3);
}

TEST_F(DefaultsTest, unstorableValuesAreRefusedAndChangeNothing)
{
    Defaults defaults(file);
    ASSERT_TRUE(defaults.set(QStringLiteral("level"), 0.5));
    EXPECT_FALSE(defaults.set(QStringLiteral("level"), std::numeric_limits<double>::quiet_NaN()));
    EXPECT_FALSE(defaults.set(QStringLiteral("level"), QVariant(QPoint(1, 2))));
    // One element that cannot be stored refuses the whole list; it is not written with a gap.
    EXPECT_FALSE(defaults.set(QStringLiteral("level"), QVariant(QVariantList { QVariant(QPoint()) })));
    EXPECT_EQ(defaults.real(QStringLiteral("level")), 0.5);
}

TEST_F(DefaultsTest, aKeyWrittenByAnotherProcessSurvivesOurWrite)
{
    Defaults defaults(file);
    ASSERT_TRUE(defaults.set(QStringLiteral("theme"), QStringLiteral("dark")));

    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/defaults_tool");
    // The helper runs to its end before the next `set`, so the file now holds a key that
    // `defaults` had not seen when it last wrote.
    ASSERT_EQ(QProcess::execute(tool, { file, QStringLiteral("invitation"), QStringLiteral("ABCD2345") }), 0);

    // This write must merge into the file as it is now. Writing out only the keys known in memory
    // would drop the invitation.
    ASSERT_TRUE(defaults.set(QStringLiteral("accent"), QStringLiteral("jade")));
    Defaults reread(file);
    EXPECT_EQ(reread.string(QStringLiteral("invitation")), QStringLiteral("ABCD2345"));
    EXPECT_EQ(reread.string(QStringLiteral("theme")), QStringLiteral("dark"));
    EXPECT_EQ(reread.string(QStringLiteral("accent")), QStringLiteral("jade"));
    // The writing object itself has taken over the foreign key, not just the file.
    EXPECT_EQ(defaults.string(QStringLiteral("invitation")), QStringLiteral("ABCD2345"));
}

TEST_F(DefaultsTest, changeSignalsFireOncePerRealChange)
{
    Defaults defaults(file);
    QSignalSpy spy(&defaults, &Defaults::changed);

    defaults.set(QStringLiteral("sounds"), true);
    defaults.set(QStringLiteral("sounds"), true); // equal: no signal
    defaults.set(QStringLiteral("sounds"), false);
    defaults.set(QStringLiteral("n"), 5);
    defaults.set(QStringLiteral("n"), 5.0); // another type is a change
    defaults.remove(QStringLiteral("missing")); // nothing to remove
    defaults.remove(QStringLiteral("sounds"));

    QStringList keys;
    for (const auto& call : spy)
        keys.append(call.at(0).toString());
    // Seven calls give five signals: the repeated true and the removal of a missing key are
    // silent, while 5 to 5.0 counts although QVariant calls the two equal.
    EXPECT_EQ(keys,
        (QStringList { QStringLiteral("sounds"), QStringLiteral("sounds"), QStringLiteral("n"), QStringLiteral("n"),
            QStringLiteral("sounds") }));
}

TEST_F(DefaultsTest, aChangeMadeThroughTheFileIsSignalledOnRead)
{
    Defaults watcher(file);
    Defaults other(file);
    QSignalSpy spy(&watcher, &Defaults::changed);
    ASSERT_TRUE(other.set(QStringLiteral("invitation"), QStringLiteral("K")));
    // No event loop runs between the other object's write and this read, so the one signal comes
    // from the read itself and not from a file watch event.
    EXPECT_EQ(watcher.string(QStringLiteral("invitation")), QStringLiteral("K"));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_EQ(spy.at(0).at(0).toString(), QStringLiteral("invitation"));
}

// Another process's writes and hand edits are noticed with no read at all.
TEST_F(DefaultsTest, aWriteOfAnotherProcessOrAHandEditIsSignalledWithoutARead)
{
    Defaults defaults(file);
    ASSERT_TRUE(defaults.set(QStringLiteral("theme"), QStringLiteral("Dark")));
    QStringList keys;
    QObject::connect(&defaults, &Defaults::changed, [&](const QString& key) { keys.append(key); });
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/defaults_tool");

    // Two atomic writes in a row: the watch is taken up again after each rename.
    for (const QString& code : { QStringLiteral("ABCD2345"), QStringLiteral("WXYZ6789") }) {
        // Each round starts from an empty list, so the second write cannot pass on the signal of
        // the first.
        keys.clear();
        ASSERT_EQ(QProcess::execute(tool, { file, QStringLiteral("invitation"), code }), 0);
        ASSERT_TRUE(veltrin::testing::waitUntil([&] { return keys.contains(QStringLiteral("invitation")); }))
            << "no change signalled for " << code.toStdString();
        // Only the key that changed is named; `theme`, which stands in the same rewritten file, is
        // not signalled again.
        EXPECT_EQ(keys, QStringList { QStringLiteral("invitation") });
    }

    // Edited in place, as an editor that writes over the file does.
    keys.clear();
    QByteArray edited = veltrin::testing::readFile(file);
    // The edit works on the raw text, which contains "Dark" because `theme` was set to it above.
    // Truncating and writing keeps the same file in place, unlike a rename.
    edited.replace("Dark", "Light");
    QFile inPlace(file);
    ASSERT_TRUE(inPlace.open(QIODevice::WriteOnly | QIODevice::Truncate));
    inPlace.write(edited);
    inPlace.close();
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return keys.contains(QStringLiteral("theme")); }));
    EXPECT_EQ(keys, QStringList { QStringLiteral("theme") });
    EXPECT_EQ(defaults.string(QStringLiteral("theme")), QStringLiteral("Light"));
}

TEST_F(DefaultsTest, ourOwnWritesAreSignalledOnceNotAgainByTheWatch)
{
    Defaults defaults(file);
    veltrin::testing::drainEvents(); // the watch is set up
    QStringList keys;
    QObject::connect(&defaults, &Defaults::changed, [&](const QString& key) { keys.append(key); });
    ASSERT_TRUE(defaults.set(QStringLiteral("accent"), QStringLiteral("jade")));
    // A later write by another process marks the end of whatever the watch saw of ours.
    const QString tool = QCoreApplication::applicationDirPath() + QStringLiteral("/defaults_tool");
    ASSERT_EQ(QProcess::execute(tool, { file, QStringLiteral("invitation"), QStringLiteral("K") }), 0);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return keys.contains(QStringLiteral("invitation")); }));
    // A second signal for our own write would show up here as another "accent" before the
    // invitation.
    EXPECT_EQ(keys, (QStringList { QStringLiteral("accent"), QStringLiteral("invitation") }));
}

TEST_F(DefaultsTest, aDamagedFileLosesOnlyTheDamagedValues)
{
    // The file is put there by hand before any `Defaults` has made the folder.
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    // Only "good" is well formed: "12x" is no integer, and the 5 stands bare, without an object
    // that names its type.
    raw.write(R"({"good": {"string": "kept"}, "bad": {"integer": "12x"}, "odd": 5})");
    raw.close();

    Defaults defaults(file);
    EXPECT_EQ(defaults.string(QStringLiteral("good")), QStringLiteral("kept"));
    EXPECT_FALSE(defaults.contains(QStringLiteral("bad")));
    EXPECT_FALSE(defaults.contains(QStringLiteral("odd")));

    // Entries it cannot read stay in the file for whoever can.
    ASSERT_TRUE(defaults.set(QStringLiteral("new"), true));
    QFile reread(file);
    ASSERT_TRUE(reread.open(QIODevice::ReadOnly));
    // The file is parsed directly here, since `Defaults` reports both damaged entries as absent.
    const QJsonObject stored = QJsonDocument::fromJson(reread.readAll()).object();
    EXPECT_EQ(stored.value(QStringLiteral("bad")),
        QJsonValue(QJsonObject { { QStringLiteral("integer"), QStringLiteral("12x") } }));
    EXPECT_EQ(stored.value(QStringLiteral("odd")), QJsonValue(5));
    EXPECT_EQ(Defaults(file).string(QStringLiteral("good")), QStringLiteral("kept"));
}

// A file as a hand, the installer or a later version may leave it: its own
// layout, a value nested 500 levels deep that this program does not read, an
// escaped name, and numbers and words at the ends of members.
QByteArray handWritten()
{
    // Each level holds a string with escaped quotes and closing brackets, so a scan that counts
    // brackets without following strings would end the value too early. The raw literals leave the
    // backslashes in the file.
    QByteArray deep;
    for (int level = 0; level < 500; ++level)
        deep += R"({"level": )" + QByteArray::number(level) + R"(, "words": "a \"quoted\" ] } text", "next": )";
    // The innermost "next" is null; after it, one brace closes each of the 500 open levels.
    deep += "null";
    for (int level = 0; level < 500; ++level)
        deep += '}';
    // The doubled backslash writes the escape itself into the file, so the key must be decoded
    // before it matches "café". The space before the colon after "theme" shows later which entries
    // were rewritten.
    return "{\n  \"theme\" : {\"string\": \"Dark\"},\n  \"deep\": " + deep
        + ",\n  \"odd\": 5,\n  \"caf\\u00e9\": {\"boolean\": true}, \"last\": [1, 2, {\"x\": false}]\n}\n";
}

// A file that cannot be opened reads as no bytes, which fails the comparisons with expected
// content below.
QByteArray readBytes(const QString& path)
{
    QFile read(path);
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

// The ASSERT needs a function returning void, and on failure it leaves only this helper, not the
// test that called it. The file is closed, and so flushed, when `write` goes out of scope.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile write(path);
    ASSERT_TRUE(write.open(QIODevice::WriteOnly));
    write.write(bytes);
}

TEST_F(DefaultsTest, aRewriteKeepsEveryOtherEntryByteForByteHoweverDeep)
{
    const QByteArray original = handWritten();
    ASSERT_GT(original.size(), 26'000);
    writeBytes(file, original);
    // A new entry goes after the last one and before these closing bytes, so the expected file is
    // the original without its tail, then the addition, then the tail.
    const QByteArray tail = "\n}\n";
    const QByteArray added = ",\n    \"sounds\": {\n        \"boolean\": true\n    }";
    {
        Defaults defaults(file);
        EXPECT_EQ(defaults.string(QStringLiteral("theme")), QStringLiteral("Dark"));
        EXPECT_EQ(defaults.boolean(QStringLiteral("caf\u00e9")), true);
        ASSERT_TRUE(defaults.set(QStringLiteral("sounds"), true));
        EXPECT_EQ(readBytes(file), original.chopped(tail.size()) + added + tail) << "only the new key is added";

        // A changed key is replaced where it stands, a removed one goes with its comma.
        ASSERT_TRUE(defaults.set(QStringLiteral("theme"), QStringLiteral("Light")));
        ASSERT_TRUE(defaults.remove(QStringLiteral("caf\u00e9")));
        QByteArray expected = original.chopped(tail.size()) + added + tail;
        // The name and colon are rewritten along with the value: the space before the colon is
        // gone, and the new value has the store's own indentation.
        expected.replace("\"theme\" : {\"string\": \"Dark\"}", "\"theme\": {\n        \"string\": \"Light\"\n    }");
        // The comma in front goes with the entry, so what remains reads `"odd": 5, "last": [...]`,
        // with the space that stood before "last".
        expected.replace(",\n  \"caf\\u00e9\": {\"boolean\": true}", "");
        EXPECT_EQ(readBytes(file), expected);

        // The writer thread splices the same way.
        ASSERT_TRUE(defaults.store(QStringLiteral("sounds"), false));
        // Without this wait the file might be read before the background write has happened.
        defaults.flush();
        // The closing brace of the document is part of the pattern, which ties the change to the
        // last entry.
        expected.replace("\"boolean\": true\n    }\n}", "\"boolean\": false\n    }\n}");
        EXPECT_EQ(readBytes(file), expected);
    }
    Defaults reread(file);
    EXPECT_EQ(reread.string(QStringLiteral("theme")), QStringLiteral("Light"));
    EXPECT_EQ(reread.boolean(QStringLiteral("sounds")), false);
    EXPECT_FALSE(reread.contains(QStringLiteral("caf\u00e9")));
    EXPECT_EQ(QJsonDocument::fromJson(readBytes(file)).object().value(QStringLiteral("odd")), QJsonValue(5));
}

// Removes an entry at each position and compares the whole file. A first entry takes the comma
// after it, since none stands before it: `"a": 1,` goes and "b" moves up to the opening brace. A
// last or middle entry takes the comma before it, and an only entry leaves `{}`.
TEST_F(DefaultsTest, theFirstAndTheOnlyEntriesGoCleanly)
{
    struct Case {
        const char* name;
        QByteArray before;
        const char* removed;
        QByteArray after;
    };
    const Case cases[] = {
        { "first of two", "{\n    \"a\": 1,\n    \"b\": 2\n}\n", "a", "{\n    \"b\": 2\n}\n" },
        { "last of two", "{\n    \"a\": 1,\n    \"b\": 2\n}\n", "b", "{\n    \"a\": 1\n}\n" },
        { "the only one", "{\"a\": {\"string\": \"x\"}}", "a", "{}" },
        { "compact", "{\"a\":1,\"b\":{\"string\":\"x\"},\"c\":true}", "b", "{\"a\":1,\"c\":true}" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(file, c.before);
        Defaults defaults(file);
        ASSERT_TRUE(defaults.set(QStringLiteral("x"), true)); // a file that was read
        ASSERT_TRUE(defaults.remove(QStringLiteral("x")));
        // Adding and then removing a key must cancel out to the byte, including the comma that the
        // addition brought.
        EXPECT_EQ(readBytes(file), c.before);
        // A bare 1 or 2 is an entry the store does not read, like "odd" further up. Setting the
        // key first turns it into a readable value in the same place, and the removal then takes
        // the whole entry.
        ASSERT_TRUE(defaults.set(QString::fromLatin1(c.removed), QStringLiteral("y")));
        ASSERT_TRUE(defaults.remove(QString::fromLatin1(c.removed)));
        EXPECT_EQ(readBytes(file), c.after);
    }
}

// Covers text that breaks off in the middle and two valid JSON documents whose root is no object.
// None of them has a place for a key, yet a user's settings may still be in there, so the content
// must survive under another name.
TEST_F(DefaultsTest, aFileThatIsNotAnObjectIsMovedAsideBeforeAWriteNeverOverwritten)
{
    struct Case {
        const char* name;
        QByteArray content;
    };
    const Case cases[] = {
        { "not JSON", R"({"theme": {"string": "Dark"}, "accent": )" },
        { "an array", R"([{"theme": {"string": "Dark"}}])" },
        { "text", R"("settings")" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QDir folder = QFileInfo(file).absoluteDir();
        // The folder is emptied for each case, because a file moved aside in the round before
        // would upset the count of one below.
        folder.removeRecursively();
        QDir().mkpath(folder.path());
        QFile raw(file);
        ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
        raw.write(c.content);
        raw.close();

        Defaults defaults(file);
        // The array does contain a "theme", but inside an element; nothing is picked out of a root
        // that is no object.
        EXPECT_FALSE(defaults.contains(QStringLiteral("theme")));
        ASSERT_TRUE(defaults.set(QStringLiteral("sounds"), true));

        const QStringList aside = folder.entryList({ QStringLiteral("defaults.json.damaged-*") }, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        QFile kept(folder.filePath(aside.first()));
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        // The moved file must hold the old content unchanged, while the usual name now leads to a
        // fresh store with the new key.
        EXPECT_EQ(kept.readAll(), c.content);
        EXPECT_EQ(Defaults(file).boolean(QStringLiteral("sounds")), true);
    }
}

// Zero bytes are not valid JSON either, but there is nothing in them to keep, so this case must
// not be treated as damage.
TEST_F(DefaultsTest, anEmptyFileIsAnEmptyStoreAndNothingIsMovedAside)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile raw(file);
    ASSERT_TRUE(raw.open(QIODevice::WriteOnly));
    raw.close();
    Defaults defaults(file);
    ASSERT_TRUE(defaults.set(QStringLiteral("sounds"), true));
    EXPECT_TRUE(QFileInfo(file).absoluteDir().entryList({ QStringLiteral("*.damaged-*") }).isEmpty());
    EXPECT_EQ(Defaults(file).boolean(QStringLiteral("sounds")), true);
}

TEST_F(DefaultsTest, theFileAndItsFolderAreForTheirOwnerOnlyWhenMadeOrFoundWider)
{
    // Qt adds the current user's bits to the owner's.
    const auto owner = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    // A folder needs the execute bit for its owner to enter it, so the expected modes are 0600 for
    // the file and 0700 for the folder.
    const auto ownerFolder = owner | QFileDevice::ExeOwner;
    const auto wider = QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther;
    const QString folder = QFileInfo(file).absolutePath();
    const auto mode = [](const QString& path) {
        // Removes those extra user bits, so the result can be compared with the owner flags alone.
        return QFile::permissions(path) & ~(QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser);
    };
    // The folder must not exist yet, or the first half would not test the modes given on creation.
    ASSERT_FALSE(QFileInfo::exists(folder));
    ASSERT_TRUE(Defaults(file).set(QStringLiteral("sounds"), true));
    EXPECT_EQ(mode(file), owner);
    EXPECT_EQ(mode(folder), ownerFolder);

    ASSERT_TRUE(QFile::setPermissions(file, owner | QFileDevice::ReadGroup | QFileDevice::ReadOther));
    ASSERT_TRUE(QFile::setPermissions(folder, ownerFolder | wider));
    // Opening alone narrows both modes again; no value is written between this line and the
    // checks.
    Defaults reopened(file);
    EXPECT_EQ(mode(file), owner);
    EXPECT_EQ(mode(folder), ownerFolder);
    EXPECT_EQ(reopened.boolean(QStringLiteral("sounds")), true);
}

TEST_F(DefaultsTest, aFailedWriteReportsFalseAndKeepsTheValueForThisRun)
{
    // The folder of the file is a file: nothing can be written there.
    const QString blocked = home.path() + QStringLiteral("/blocked");
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    Defaults defaults(blocked + QStringLiteral("/defaults.json"));
    // The result speaks only of the file. The value is still taken into memory, and the next read
    // finds it there.
    EXPECT_FALSE(defaults.set(QStringLiteral("sounds"), true));
    EXPECT_EQ(defaults.boolean(QStringLiteral("sounds")), true);
}

// The values in the file itself, as another process reads them.
QJsonObject onDisk(const QString& file)
{
    QFile read(file);
    if (!read.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(read.readAll()).object();
}

TEST_F(DefaultsTest, aStoredValueIsReadAndSignalledAtOnceAndWrittenWithoutLosingAnotherWriters)
{
    Defaults defaults(file);
    ASSERT_TRUE(defaults.set(QStringLiteral("theme"), QStringLiteral("dark")));
    QStringList keys;
    QObject::connect(&defaults, &Defaults::changed, [&](const QString& key) { keys.append(key); });

    // Another process holds the file's lock and writes while our value waits.
    auto held = std::make_unique<QLockFile>(file + QStringLiteral(".lock"));
    ASSERT_TRUE(held->lock());
    ASSERT_TRUE(defaults.store(QStringLiteral("dictationShortcut"), QStringLiteral("786432 2 d")));
    // The value is readable and signalled although the file does not have it yet.
    EXPECT_EQ(defaults.string(QStringLiteral("dictationShortcut")), QStringLiteral("786432 2 d"));
    EXPECT_EQ(keys, QStringList { QStringLiteral("dictationShortcut") });
    QJsonObject other = onDisk(file);
    other.insert(QStringLiteral("invitation"), QJsonObject { { QStringLiteral("string"), QStringLiteral("K") } });
    // The other writer's change is made with plain file access, since this test already holds the
    // lock.
    QFile edit(file);
    ASSERT_TRUE(edit.open(QIODevice::WriteOnly));
    edit.write(QJsonDocument(other).toJson());
    edit.close();
    EXPECT_EQ(defaults.string(QStringLiteral("invitation")), QStringLiteral("K"));
    EXPECT_EQ(defaults.string(QStringLiteral("dictationShortcut")), QStringLiteral("786432 2 d"))
        << "a read of the other writer's file keeps the value not yet written";
    // Confirms that the value read above came from memory: the file still lacks it.
    EXPECT_FALSE(onDisk(file).contains(QStringLiteral("dictationShortcut")));

    // The lock has to go before `flush`, which waits for the very write that the lock holds back.
    held.reset();
    defaults.flush();
    const QJsonObject written = onDisk(file);
    EXPECT_EQ(written.value(QStringLiteral("dictationShortcut")).toObject().value(QStringLiteral("string")),
        QStringLiteral("786432 2 d"));
    EXPECT_TRUE(written.contains(QStringLiteral("invitation")));
    EXPECT_TRUE(written.contains(QStringLiteral("theme")));
    // Each key is signalled once. Neither the reread nor the late write announces the shortcut a
    // second time.
    EXPECT_EQ(keys, (QStringList { QStringLiteral("dictationShortcut"), QStringLiteral("invitation") }));
}

TEST_F(DefaultsTest, storedValuesReachTheFileByTheEndAndALaterSetWins)
{
    {
        Defaults defaults(file);
        // Twenty stores to one key may still be waiting together; what counts is that the last
        // one, 19, ends up in the file.
        for (int i = 0; i < 20; ++i)
            ASSERT_TRUE(defaults.store(QStringLiteral("count"), i));
        ASSERT_TRUE(defaults.store(QStringLiteral("accent"), QStringLiteral("Pink")));
        // "Pink" may still be waiting when "Jade" is written directly. It must not be written
        // afterwards and undo the newer value.
        ASSERT_TRUE(defaults.set(QStringLiteral("accent"), QStringLiteral("Jade")));
        // `store` refuses what `set` refuses, and a refused value does not stay in memory either.
        EXPECT_FALSE(defaults.store(QStringLiteral("level"), std::numeric_limits<double>::quiet_NaN()));
        EXPECT_FALSE(defaults.contains(QStringLiteral("level")));
    }
    // The scope above ended without a `flush`, so the destructor must have written whatever was
    // still waiting.
    Defaults reread(file);
    EXPECT_EQ(reread.integer(QStringLiteral("count")), 19);
    EXPECT_EQ(reread.string(QStringLiteral("accent")), QStringLiteral("Jade"));
}

TEST_F(DefaultsTest, aStoredValueThatCannotBeWrittenIsLoggedAndKeptForThisRun)
{
    const QString blocked = home.path() + QStringLiteral("/blocked");
    QFile blocker(blocked);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    // The capture is built before the store and so outlives it, which also covers lines logged
    // while the store is destroyed.
    veltrin::testing::LogCapture log;
    Defaults defaults(blocked + QStringLiteral("/defaults.json"));
    // True means only that the value was accepted. The write comes later, so its failure can no
    // longer be returned and goes to the log.
    EXPECT_TRUE(defaults.store(QStringLiteral("sounds"), true));
    // After this the attempt has been made, and its log line can be counted.
    defaults.flush();
    EXPECT_EQ(defaults.boolean(QStringLiteral("sounds")), true);
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    // The line has to name the key, so a reader of the log can tell which setting will be lost
    // after this run.
    EXPECT_TRUE(lines.front().message.contains(QStringLiteral("sounds"))) << lines.front().message.toStdString();
}

} // namespace
