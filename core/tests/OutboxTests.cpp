/*
 * Drives the outbox against a folder in a temporary home: records go in through its calls, and the
 * files it leaves are read back as JSON lines and decoded into rows. The clock, the keychain and
 * the locale belong to the fixture, so a test can change them between calls. Sealed batches are
 * told from the current file by their .sending suffix. The last test goes the whole way, from
 * Telemetry's entry points on eight threads through a TelemetryQueue to the batch files.
 */
#include "core/Outbox.hpp"
#include "core/TelemetryQueue.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/json/Reader.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "tests/support/FakeWallClock.hpp"
#include "tests/support/FullDisk.hpp"
#include "tests/support/TemporaryHome.hpp"
#include "tests/support/UseTelemetryQueue.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <limits>

namespace veltrin {
namespace {

namespace json = platform::json;
using Components::Schemas::TelemetryPerson;

// Milliseconds, the unit of the clock and of the row times; the same number reappears in the
// expected JSON and in batch names.
const qint64 start = 1'765'000'000'000;

// An outbox in a temporary home, with a clock and a keychain of the test's.
class OutboxTest : public ::testing::Test {
protected:
    // The environment points into the fixture, so an outbox must not outlive its test. The locale
    // is read through this, which lets a test set its own. Two outboxes made from two calls share
    // folder, defaults and keychain, and that is how the tests play a restart.
    Outbox::Environment environment()
    {
        Outbox::Environment env;
        env.folder = home.path() + QStringLiteral("/support/telemetry");
        env.serviceVersion = QStringLiteral("1.4");
        env.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
        env.locale = [this] { return locale; };
        env.timeZone = [] { return QStringLiteral("Europe/Berlin"); };
        env.defaults = &platform::Defaults::standard();
        env.keychain = &keychain;
        env.deviceService = QStringLiteral("app.veltrin.device");
        env.clock = &clock;
        return env;
    }

    QStringList files() const
    {
        // Sorted by name, which puts batches in the order of the time their names begin with; a
        // folder that does not exist gives an empty list.
        return QDir(home.path() + QStringLiteral("/support/telemetry")).entryList(QDir::Files, QDir::Name);
    }

    QStringList batches() const { return files().filter(QStringLiteral(".sending")); }

    // A file that cannot be opened gives no lines, so a count of 0 can also mean that there is no
    // file. The line feed at the end of the last row leaves an empty piece, which is skipped.
    static QList<json::Value> linesOf(const QString& path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<json::Value> lines;
        for (const QByteArray& line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                lines.append(json::parse(line));
        }
        return lines;
    }

    // Sees the current file only: once a batch is sealed, its rows are no longer found here.
    QList<Outbox::Row> rows(const Outbox& outbox) const
    {
        QList<Outbox::Row> result;
        for (const json::Value& line : linesOf(outbox.currentFile()))
            result.append(Outbox::Row::decode(line));
        return result;
    }

    // Picks the person rows in file order, so index 0 is the first one written.
    QList<TelemetryPerson> persons(const Outbox& outbox) const
    {
        QList<TelemetryPerson> result;
        for (const Outbox::Row& row : rows(outbox)) {
            if (row.person)
                result.append(*row.person);
        }
        return result;
    }

    testing::TemporaryHome home;
    testing::FakeWallClock clock { start };
    platform::MemoryKeychain keychain;
    QString locale = QStringLiteral("en_US");
};

TEST_F(OutboxTest, anEventLineHoldsTheWholeEnvelope)
{
    Outbox outbox(environment());
    outbox.identify(QStringLiteral("u1"));
    outbox.set({ { QStringLiteral("plan"), Telemetry::Value("pro") } });
    // The time is handed in 7 ms after the fixture's clock, so the expected 1765000000007 can only
    // come from the argument.
    outbox.event(QStringLiteral("dictation_finished"),
        { { QStringLiteral("words"), Telemetry::Value::integer(12) }, { QStringLiteral("formatted"), true },
            { QStringLiteral("ratio"), Telemetry::Value::real(0.5) },
            { QStringLiteral("apps"), Telemetry::Value::array({ "a", Telemetry::Value::integer(2) }) } },
        start + 7);

    const QList<json::Value> lines = linesOf(outbox.currentFile());
    ASSERT_EQ(lines.size(), 3); // person (identify), person (set), event
    // The device and session identifiers are known only to the outbox and are filled in from it.
    // Comparing the whole value makes a surplus member fail as well as a missing one.
    const json::Value expected = json::parse(QString::fromUtf8(R"json({"event": {
        "time": 1765000000007, "serviceVersion": "1.4", "osVersion": "Debian GNU/Linux 12 (bookworm)",
        "userId": "u1", "deviceId": "%1", "sessionId": "%2", "locale": "en_US", "tz": "Europe/Berlin",
        "attributes": {"words": 12, "formatted": true, "ratio": 0.5, "apps": ["a", 2]},
        "event": "dictation_finished", "userProperties": {"plan": "pro"}}})json")
                                                 .arg(outbox.deviceID(), outbox.session())
                                                 .toUtf8());
    EXPECT_EQ(lines.last(), expected);
}

// The outbox lives in the support folder, which only its user may enter;
// it is made for that user alone too, also when it was removed meanwhile.
TEST_F(OutboxTest, theFolderIsMadeForItsUserAloneAlsoWhenItWasRemoved)
{
    const QString folder = home.path() + QStringLiteral("/support/telemetry");
    // The parent is made first and narrowed to its owner, the state the outbox is meant to find;
    // only the telemetry folder itself is left for the outbox to make.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(folder).path()));
    ASSERT_TRUE(QFile::setPermissions(
        QFileInfo(folder).path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    Outbox outbox(environment());
    // The first round makes the folder and ends by removing it; the second makes the same outbox
    // create it again, so one line is expected each time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        outbox.event(QStringLiteral("dictation_finished"), {}, start);
        ASSERT_EQ(linesOf(outbox.currentFile()).size(), 1);
        struct stat info { };
        ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
        // The mask drops the file type and leaves the permission bits: read, write and enter for
        // the owner, nothing for others.
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_TRUE(QDir(folder).removeRecursively());
    }
}

TEST_F(OutboxTest, aLogLineHasLevelAndMessageAndNoPersonProperties)
{
    // The text has 23 characters and is cut after 16, which leaves sr_Latn_RS@curre.
    locale = QStringLiteral("sr_Latn_RS@currency=EUR"); // longer than 16
    Outbox outbox(environment());
    outbox.log(Telemetry::Level::warning, QStringLiteral("API request failed"),
        { { QStringLiteral("endpoint"), "modelsCurrent" } }, start);
    const QList<json::Value> lines = linesOf(outbox.currentFile());
    ASSERT_EQ(lines.size(), 1);
    // Nobody is identified, so userId is absent, and a log line has no userProperties member at
    // all.
    const json::Value expected = json::parse(QString::fromUtf8(R"json({"log": {
        "time": 1765000000000, "serviceVersion": "1.4", "osVersion": "Debian GNU/Linux 12 (bookworm)",
        "deviceId": "%1", "sessionId": "%2", "locale": "sr_Latn_RS@curre", "tz": "Europe/Berlin",
        "attributes": {"endpoint": "modelsCurrent"}, "level": "warning", "message": "API request failed"}})json")
                                                 .arg(outbox.deviceID(), outbox.session())
                                                 .toUtf8());
    EXPECT_EQ(lines.first(), expected);
}

TEST_F(OutboxTest, nonFiniteDoublesAreWrittenAsNullAndMissingPropertiesAsAnEmptyObject)
{
    Outbox outbox(environment());
    // One non-finite number stands directly under its key and one inside a list, so the rule is
    // checked at both depths.
    outbox.event(QStringLiteral("e"),
        { { QStringLiteral("inf"), Telemetry::Value::real(std::numeric_limits<double>::infinity()) },
            { QStringLiteral("list"), Telemetry::Value::array({ Telemetry::Value::real(std::nan("")), true }) } },
        start);
    outbox.event(QStringLiteral("bare"), {}, start);
    const QList<Outbox::Row> written = rows(outbox);
    ASSERT_EQ(written.size(), 2);
    const json::Object& attributes = written[0].event->envelope.attributes->additionalProperties;
    // A default-made json::Value is null.
    EXPECT_EQ(attributes.at(QStringLiteral("inf")), json::Value());
    EXPECT_EQ(attributes.at(QStringLiteral("list")), json::Value(json::Array { json::Value(), json::Value(true) }));
    // An event without properties must still carry the attributes member, holding an empty object;
    // leaving the member out would fail here.
    ASSERT_TRUE(written[1].event->envelope.attributes.has_value());
    EXPECT_TRUE(written[1].event->envelope.attributes->additionalProperties.empty());
    EXPECT_FALSE(written[1].event->envelope.userId.has_value());
}

struct MessageCase {
    const char* name;
    QString message;
    QString recorded;
};

class MessageCut : public ::testing::TestWithParam<MessageCase> { };

// The limit counts UTF-16 units, not characters, so a cut can fall between the two halves of a
// surrogate pair.
TEST_P(MessageCut, keepsTheFirst4096UnitsAndNeverHalfAPair)
{
    EXPECT_EQ(Outbox::cutMessage(GetParam().message), GetParam().recorded);
}

const QString emoji = QStringLiteral("😀"); // two UTF-16 units

// In pair_split the emoji takes units 4096 and 4097; its first half would be left alone, so the
// replacement character takes its place and the length stays 4096. In pair_kept it takes units
// 4095 and 4096 and fits whole.
INSTANTIATE_TEST_SUITE_P(Cases, MessageCut,
    ::testing::Values(MessageCase { "short", QStringLiteral("hello"), QStringLiteral("hello") },
        MessageCase { "exactly_4096", QString(4096, QLatin1Char('a')), QString(4096, QLatin1Char('a')) },
        MessageCase { "5000_plain", QString(5000, QLatin1Char('a')), QString(4096, QLatin1Char('a')) },
        MessageCase { "pair_split", QString(4095, QLatin1Char('a')) + emoji + QStringLiteral("tail"),
            QString(4095, QLatin1Char('a')) + QChar(QChar::ReplacementCharacter) },
        MessageCase { "pair_kept", QString(4094, QLatin1Char('a')) + emoji + QStringLiteral("tail"),
            QString(4094, QLatin1Char('a')) + emoji }),
    [](const auto& info) { return std::string(info.param.name); });

// The number of persons goes 0, 1, 1, 1, 2 through the calls: only a change to a present
// identifier adds one, and signing out does not.
TEST_F(OutboxTest, identifyWritesAPersonOnlyWhenTheUserChangesToAPresentID)
{
    Outbox outbox(environment());
    outbox.identify(std::nullopt); // nobody to nobody
    EXPECT_TRUE(persons(outbox).isEmpty());
    outbox.identify(QStringLiteral("u1"));
    outbox.identify(QStringLiteral("u1")); // same user
    EXPECT_EQ(persons(outbox).size(), 1);
    outbox.identify(std::nullopt); // signed out: no person
    outbox.event(QStringLiteral("after"), {}, start);
    EXPECT_EQ(persons(outbox).size(), 1);
    // Signing out writes no person, but it does take effect: the next event carries no user.
    EXPECT_FALSE(rows(outbox).last().event->envelope.userId.has_value());
    outbox.identify(QStringLiteral("u2"));
    EXPECT_EQ(persons(outbox).size(), 2);
}

TEST_F(OutboxTest, setStoresPropertiesAndOnlyARealChangeOfAnIdentifiedUserWritesAPerson)
{
    {
        Outbox outbox(environment());
        // The property is stored although no person is written; the person that identify() writes
        // next already carries it.
        outbox.set({ { QStringLiteral("plan"), Telemetry::Value("pro") } }); // nobody identified
        EXPECT_TRUE(persons(outbox).isEmpty());
        outbox.identify(QStringLiteral("u1"));
        ASSERT_EQ(persons(outbox).size(), 1);
        EXPECT_EQ(persons(outbox)[0].userProperties.additionalProperties.at(QStringLiteral("plan")),
            json::Value(QStringLiteral("pro")));

        outbox.set({ { QStringLiteral("plan"), Telemetry::Value("pro") } }); // equal: nothing
        outbox.set({ { QStringLiteral("absent"), std::nullopt } }); // removing nothing: nothing
        EXPECT_EQ(persons(outbox).size(), 1);
        // Removing one key and putting another in the same call is one change and writes one
        // person.
        outbox.set(
            { { QStringLiteral("plan"), std::nullopt }, { QStringLiteral("seats"), Telemetry::Value::integer(3) } });
        ASSERT_EQ(persons(outbox).size(), 2);
        // A person row holds the full set after the change, not the difference: plan is gone and
        // only seats is left.
        EXPECT_EQ(persons(outbox)[1].userProperties.additionalProperties,
            (json::Object { { QStringLiteral("seats"), json::Value(3) } }));
    }
    // The set belongs to the installation: a later run starts with it.
    Outbox later(environment());
    EXPECT_EQ(later.properties(), (json::Object { { QStringLiteral("seats"), json::Value(3) } }));
}

// A version is the clock's time, or the last version plus one where the clock is not ahead of it.
// The clock reads start, then an hour before it, then an hour after it, which gives start, start +
// 1 and start + 3'600'000. The first-seen time stays at start throughout.
TEST_F(OutboxTest, personVersionsRiseStrictlyAlsoWhenTheClockIsSetBack)
{
    Outbox outbox(environment());
    outbox.identify(QStringLiteral("u1"));
    clock.advance(-3'600'000);
    outbox.set({ { QStringLiteral("k"), true } });
    clock.advance(2 * 3'600'000);
    outbox.set({ { QStringLiteral("k"), false } });

    const QList<TelemetryPerson> written = persons(outbox);
    ASSERT_EQ(written.size(), 3);
    EXPECT_EQ(written[0].firstSeen, start);
    EXPECT_EQ(written[0].version, start);
    EXPECT_EQ(written[1].version, start + 1);
    EXPECT_EQ(written[1].firstSeen, start);
    EXPECT_EQ(written[2].version, start + 3'600'000);
    EXPECT_EQ(written[2].firstSeen, start);
    // The last version is kept in the defaults under the user's own key.
    EXPECT_EQ(platform::Defaults::standard().integer(QStringLiteral("telemetry.version.u1")), start + 3'600'000);
}

TEST_F(OutboxTest, aFirstSeenThatIsNoIntegerIsReplacedByNow)
{
    // Stored before the outbox exists, as if left by an earlier run; the text cannot be read as an
    // integer.
    platform::Defaults::standard().set(QStringLiteral("telemetry.firstSeen.u1"), QStringLiteral("yesterday"));
    Outbox outbox(environment());
    outbox.identify(QStringLiteral("u1"));
    ASSERT_EQ(persons(outbox).size(), 1);
    EXPECT_EQ(persons(outbox)[0].firstSeen, start);
}

// The seal belongs to the append of the 64th row itself: after 63 rows there is no batch, and
// after the 64th there is one batch and no current file until the next row makes a new one.
TEST_F(OutboxTest, the64thRowSealsABatchAndThe65thStartsANewFile)
{
    Outbox outbox(environment());
    for (int i = 0; i < 63; ++i)
        outbox.event(QStringLiteral("e"), {}, start);
    EXPECT_TRUE(batches().isEmpty());
    EXPECT_EQ(outbox.pending(), 63);

    outbox.event(QStringLiteral("e"), {}, start);
    ASSERT_EQ(batches().size(), 1);
    EXPECT_FALSE(QFile::exists(outbox.currentFile()));
    EXPECT_EQ(outbox.pending(), 0);
    EXPECT_EQ(linesOf(outbox.folder() + QLatin1Char('/') + batches().first()).size(), 64);
    // A batch name is the time in milliseconds, a hyphen and a lower-case UUID, so names sort by
    // time first.
    EXPECT_TRUE(QRegularExpression(
        QStringLiteral("^1765000000000-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\.sending$"))
                    .match(batches().first())
                    .hasMatch());

    outbox.event(QStringLiteral("e"), {}, start);
    EXPECT_EQ(linesOf(outbox.currentFile()).size(), 1);
    EXPECT_EQ(batches().size(), 1);
}

// A write that stops part-way (the disk fills up) costs that row only: the
// bytes it left must not run into the next row's line.
TEST_F(OutboxTest, aRowCutShortByAFullDiskCostsOnlyThatRow)
{
    testing::FullDisk disk;
    Outbox outbox(environment());
    outbox.event(QStringLiteral("before"), {}, start);
    // The size after one whole row, to which the file must return when the next write fails.
    const qint64 size = QFileInfo(outbox.currentFile()).size();

    // Ten bytes are fewer than an event line needs, so the write begins and cannot finish.
    disk.setRoom(10); // the disk fills up part-way through the next line
    outbox.event(QStringLiteral("lost"), {}, start);
    // An equal size shows that the bytes already written were taken back, not just that the row
    // was given up.
    EXPECT_EQ(QFileInfo(outbox.currentFile()).size(), size);
    disk.setRoom(std::nullopt);

    outbox.event(QStringLiteral("after"), {}, start);
    QFile file(outbox.currentFile());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList names;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // A line that does not parse or decode becomes a visible entry, so the comparison below
        // shows where the damage lies instead of ending at an exception.
        try {
            names.append(Outbox::Row::decode(json::parse(line)).event->event);
        } catch (const std::exception&) {
            names.append(QStringLiteral("<damaged line>"));
        }
    }
    EXPECT_EQ(names, (QStringList { QStringLiteral("before"), QStringLiteral("after") }));
}

TEST_F(OutboxTest, sealingWithoutACurrentFileOnlyResetsTheCountAndTwoSealsInOneMillisecondDiffer)
{
    Outbox outbox(environment());
    // With no row written there is nothing to rename, so the seal must leave neither a batch nor
    // an empty file.
    outbox.seal();
    EXPECT_TRUE(files().isEmpty());

    QDir().mkpath(outbox.folder());
    // A file that is not the outbox's own lies in the folder to show that sealing leaves it alone.
    QFile other(outbox.folder() + QStringLiteral("/notes.txt"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.close();
    // The clock stands still, so both batch names begin with the same time and only the identifier
    // after it keeps the second seal from replacing the first batch.
    outbox.event(QStringLiteral("a"), {}, start);
    outbox.seal();
    outbox.event(QStringLiteral("b"), {}, start);
    outbox.seal();
    EXPECT_EQ(batches().size(), 2);
    EXPECT_TRUE(files().contains(QStringLiteral("notes.txt")));
}

TEST_F(OutboxTest, theDeviceIdentifierSurvivesARestartAndIsMadeAnewWhenItsItemIsGone)
{
    QString first;
    {
        Outbox outbox(environment());
        first = outbox.deviceID();
        EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f-]{36}$")).match(first).hasMatch());
    }
    // A temporary outbox on the same keychain plays the next start of the program.
    EXPECT_EQ(Outbox(environment()).deviceID(), first);
    // The name is the environment's deviceService, under which the identifier is kept.
    keychain.remove(QStringLiteral("app.veltrin.device"));
    const QString next = Outbox(environment()).deviceID();
    EXPECT_NE(next, first);
    // The replacement must have been stored too; otherwise each start would make another one.
    EXPECT_EQ(Outbox(environment()).deviceID(), next);
}

TEST_F(OutboxTest, aKeychainThatFailsStillGivesAnIdentifierForThisRun)
{
    // Set before the outbox is made, so its first use of the keychain already fails; the 36
    // characters expected below are the length of a UUID with its hyphens.
    keychain.setFailing(true);
    Outbox outbox(environment());
    EXPECT_EQ(outbox.deviceID().size(), 36);
}

TEST_F(OutboxTest, callsFromEightThreadsKeepEachThreadsOrderAndLoseNothing)
{
    // The rows are read back in name order. On the fixture's standing clock the batches would
    // share one time and sort by identifier, which says nothing about the order of sealing.
    testing::FakeWallClock ticking(start, 1); // distinct, ordered batch names
    TelemetryQueue queue([&] {
        Outbox::Environment env = environment();
        env.clock = &ticking;
        return env;
    });
    // Declared after the queue and so destroyed before it, while the queue still exists.
    testing::UseTelemetryQueue installed(queue);
    constexpr int threads = 8;
    constexpr int perThread = 1000;
    std::vector<std::unique_ptr<QThread>> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back(QThread::create([t] {
            for (int i = 0; i < perThread; ++i) {
                // Each event carries its thread and its place in that thread's sequence, which is
                // what the check below needs to tell the threads apart.
                Telemetry::event(QStringLiteral("e"),
                    { { QStringLiteral("t"), Telemetry::Value::integer(t) },
                        { QStringLiteral("i"), Telemetry::Value::integer(i) } });
            }
        }));
        workers.back()->start();
    }
    for (auto& worker : workers)
        worker->wait();
    // Runs once the workers have ended, behind the events they queued, and waits for them. The
    // 8000 rows fill 125 batches of 64 exactly; with other numbers this seal brings the remainder
    // into a batch, where the loop below can see it.
    queue.sync([](Outbox& outbox) { outbox.seal(); });

    // Holds the index expected next from each thread. Threads may interleave freely, but a gap, a
    // repeat or a swap within one thread fails at once.
    std::vector<qint64> next(threads, 0);
    int total = 0;
    for (const QString& batch : batches()) {
        for (const json::Value& line : linesOf(home.path() + QStringLiteral("/support/telemetry/") + batch)) {
            const auto row = Outbox::Row::decode(line);
            const json::Object& attributes = row.event->envelope.attributes->additionalProperties;
            const qint64 t = *attributes.at(QStringLiteral("t")).toInteger();
            const qint64 i = *attributes.at(QStringLiteral("i")).toInteger();
            ASSERT_EQ(i, next[size_t(t)]) << "thread " << t;
            ++next[size_t(t)];
            ++total;
        }
    }
    // Catches what the sequence check cannot: a thread whose last rows are missing still counts up
    // without a gap, but the total falls short of 8000.
    EXPECT_EQ(total, threads * perThread);
}

} // namespace
} // namespace veltrin
