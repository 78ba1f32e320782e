/*
 * Runs one set of contract tests against both the memory and the Secret Service keychain, then
 * tests what is particular to each. Tests that need a real Secret Service skip themselves unless
 * the private test keyring is announced in the environment. Failures of the session bus are
 * provoked in child processes, which report problems through their exit code, because the bus
 * address and the job thread belong to a whole process. The last tests cover the news logic of
 * KeychainHealth and the replacing of the shared keychain.
 */
#include "platform/core/Log.hpp"
#include "platform/keychain/Keychain.hpp"
#include "platform/keychain/KeychainHealth.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "platform/keychain/SecretServiceKeychain.hpp"

#include "tests/support/EventLoop.hpp"
#include "tests/support/LogCapture.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QLocalServer>
#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

namespace veltrin::platform {

// Must stay outside the unnamed namespace below: argument-dependent lookup searches the enum's own
// namespace, and GoogleTest would otherwise print a bare number.
void PrintTo(KeychainStatus status, std::ostream* out)
{
    switch (status) {
    case KeychainStatus::ok:
        *out << "ok";
        return;
    case KeychainStatus::notFound:
        *out << "notFound";
        return;
    case KeychainStatus::failed:
        *out << "failed";
        return;
    }
}

namespace {

using Attributes = QMap<QString, QString>;
using veltrin::testing::LogCapture;

QString uniqueService()
{
    // A new UUID per call keeps tests apart in a keyring they share, even when an earlier test
    // failed and left its items behind.
    return QStringLiteral("app.veltrin.test.") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Why the Secret Service tests cannot run here; empty when they can. They run
// only against the throwaway keyring of with-test-keyring.sh, never a user's.
QString secretServiceUnavailable()
{
    // Checked before anything else, so without the private keyring this function does not even
    // connect to the session bus.
    if (qEnvironmentVariable("VELTRIN_TEST_KEYRING") != QStringLiteral("private"))
        return QStringLiteral("no private test keyring: run through platform/keychain/tests/with-test-keyring.sh "
                              "(CTest does), which never touches the user's keyrings");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no session bus reachable");
    if (!bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")))
        return QStringLiteral("no Secret Service on the session bus");
    return {};
}

// The Secret Service's own answer: the items whose attributes include these.
QList<QDBusObjectPath> secretServiceItems(const Attributes& attributes)
{
    // QtDBus can send the map as an argument only once its type is registered; doing so again is
    // harmless.
    qDBusRegisterMetaType<Attributes>();
    QDBusInterface secrets(QStringLiteral("org.freedesktop.secrets"), QStringLiteral("/org/freedesktop/secrets"),
        QStringLiteral("org.freedesktop.Secret.Service"), QDBusConnection::sessionBus());
    const QDBusMessage reply = secrets.call(QStringLiteral("SearchItems"), QVariant::fromValue(attributes));
    // ADD_FAILURE records the failure but does not return, so an empty list is handed back for the
    // caller's size check.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() != 2) {
        ADD_FAILURE() << "SearchItems failed: " << reply.errorMessage().toStdString();
        return {};
    }
    // The reply holds unlocked and locked items in separate lists; joined, they count an item
    // whatever its lock state.
    return qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(0))
        + qdbus_cast<QList<QDBusObjectPath>>(reply.arguments().at(1));
}

// ---------------------------------------------------------------------------
// The contract, against every back end.

struct Backend {
    const char* name;
    // A factory rather than an object, so each test gets its own keychain and nothing is built
    // when the test is skipped.
    std::function<std::shared_ptr<Keychain>()> make;
    bool needsSecretService;
};

void PrintTo(const Backend& backend, std::ostream* out)
{
    *out << backend.name;
}

class KeychainContract : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        if (GetParam().needsSecretService) {
            const QString reason = secretServiceUnavailable();
            // GTEST_SKIP returns from SetUp, which leaves `keychain` null; GoogleTest then does
            // not run the test body, so nothing dereferences it.
            if (!reason.isEmpty())
                GTEST_SKIP() << reason.toStdString();
        }
        keychain = GetParam().make();
    }

    std::shared_ptr<Keychain> keychain;
    // GoogleTest builds a new fixture for each test, so each gets a service name of its own.
    const QString service = uniqueService();
};

TEST_P(KeychainContract, aMissingItemIsNotFoundForReadAndRemove)
{
    // Covers both forms of an item's name, without and with an account.
    for (const QString& account : { QString(), QStringLiteral("alice") }) {
        SCOPED_TRACE(account.toStdString());
        const KeychainRead missing = keychain->read(service, account);
        EXPECT_EQ(missing.status, KeychainStatus::notFound);
        EXPECT_TRUE(missing.data.isEmpty());
        EXPECT_EQ(keychain->remove(service, account), KeychainStatus::notFound);
    }
}

TEST_P(KeychainContract, writtenBytesReadBackExactly)
{
    // Holds the bytes 0 to 255 once each. It is not valid UTF-8, so a back end that passed the
    // data through a text type would alter it.
    QByteArray everyByte;
    for (int byte = 0; byte < 256; ++byte)
        everyByte.append(char(byte));
    // The explicit length 4 keeps both NUL bytes, which a plain C string would cut off after the
    // a. "large" is 256 times 256, or 65536 bytes. "empty" must read back as ok with no data, not
    // as notFound.
    const struct {
        const char* name;
        QByteArray data;
    } payloads[] = {
        { "token", QByteArrayLiteral("rt_5f0c7a1e.9b2d") },
        { "every_byte", everyByte },
        { "nul_inside", QByteArray("a\0b\0", 4) },
        { "empty", QByteArray() },
        { "large", everyByte.repeated(256) },
    };
    for (const auto& payload : payloads) {
        SCOPED_TRACE(payload.name);
        // The payload's name serves as the account, so the payloads lie side by side as separate
        // items under one service.
        const QString account = QString::fromLatin1(payload.name);
        ASSERT_EQ(keychain->write(service, account, payload.data), KeychainStatus::ok);
        const KeychainRead read = keychain->read(service, account);
        EXPECT_EQ(read.status, KeychainStatus::ok);
        EXPECT_EQ(read.data, payload.data);
    }
}

TEST_P(KeychainContract, writeReplacesAndRemoveDeletes)
{
    ASSERT_EQ(keychain->write(service, {}, "first"), KeychainStatus::ok);
    // Writes to the same name a second time; the read must give the new data.
    ASSERT_EQ(keychain->write(service, {}, "second"), KeychainStatus::ok);
    const KeychainRead replaced = keychain->read(service);
    EXPECT_EQ(replaced.status, KeychainStatus::ok);
    EXPECT_EQ(replaced.data, QByteArrayLiteral("second"));

    EXPECT_EQ(keychain->remove(service), KeychainStatus::ok);
    EXPECT_EQ(keychain->read(service).status, KeychainStatus::notFound);
    // One remove must have been enough: had the second write added another item beside the first,
    // something could still be found here.
    EXPECT_EQ(keychain->remove(service), KeychainStatus::notFound);
}

TEST_P(KeychainContract, itemsAreNamedByServiceAndAccountTogether)
{
    const QString otherService = uniqueService();
    const QString alice = QStringLiteral("alice");
    ASSERT_EQ(keychain->write(service, {}, "no account"), KeychainStatus::ok);
    ASSERT_EQ(keychain->write(service, alice, "alice's"), KeychainStatus::ok);
    ASSERT_EQ(keychain->write(otherService, {}, "other service"), KeychainStatus::ok);

    EXPECT_EQ(keychain->read(service).data, QByteArrayLiteral("no account"));
    EXPECT_EQ(keychain->read(service, alice).data, QByteArrayLiteral("alice's"));
    EXPECT_EQ(keychain->read(otherService).data, QByteArrayLiteral("other service"));
    // alice has an item only under the first service, so a lookup by account alone would wrongly
    // succeed.
    EXPECT_EQ(keychain->read(otherService, alice).status, KeychainStatus::notFound);

    ASSERT_EQ(keychain->remove(service), KeychainStatus::ok);
    EXPECT_EQ(keychain->read(service).status, KeychainStatus::notFound);
    // Removing the item without an account must not take the one with an account along, although
    // both share the service.
    EXPECT_EQ(keychain->read(service, alice).data, QByteArrayLiteral("alice's"));
    EXPECT_EQ(keychain->read(otherService).data, QByteArrayLiteral("other service"));
}

TEST_P(KeychainContract, anEmptyServiceIsRefused)
{
    // The service is the empty argument here; an empty account alone would be allowed.
    EXPECT_EQ(keychain->write({}, {}, "data"), KeychainStatus::failed);
    EXPECT_EQ(keychain->read({}).status, KeychainStatus::failed);
    EXPECT_EQ(keychain->remove({}), KeychainStatus::failed);
}

TEST_P(KeychainContract, aCallNeverRunsWorkQueuedOnTheCallersThread)
{
    bool queuedWorkRan = false;
    // Queued on the application object, the lambda runs only when this thread's event loop turns.
    // A keychain call that waited in a nested event loop would run it and set the flag too early.
    QMetaObject::invokeMethod(
        qApp, [&queuedWorkRan] { queuedWorkRan = true; }, Qt::QueuedConnection);

    EXPECT_EQ(keychain->write(service, {}, "data"), KeychainStatus::ok);
    EXPECT_EQ(keychain->read(service).status, KeychainStatus::ok);
    EXPECT_EQ(keychain->remove(service), KeychainStatus::ok);
    EXPECT_FALSE(queuedWorkRan);

    testing::drainEvents();
    // Shows that the work really was queued; without this, the check above would also pass if the
    // lambda could not run at all.
    EXPECT_TRUE(queuedWorkRan);
}

TEST_P(KeychainContract, callersOnManyThreadsEachSeeTheirOwnItems)
{
    constexpr int callers = 4;
    constexpr int rounds = 5;
    // The threads only note their problems under this mutex, and the test judges the list once
    // they have all ended.
    QMutex problemsMutex;
    QStringList problems;
    std::vector<std::thread> threads;
    for (int caller = 0; caller < callers; ++caller) {
        // `caller` is copied because the loop changes it while the threads run. The rest is
        // captured by reference and outlives the threads, which are joined below.
        threads.emplace_back([&, caller] {
            const QString account = QStringLiteral("caller-%1").arg(caller);
            for (int round = 0; round < rounds; ++round) {
                // Caller 2 writes "2/3" in round 3, so data from another caller or from an earlier
                // round would show up as a mismatch.
                const QByteArray data = QStringLiteral("%1/%2").arg(caller).arg(round).toUtf8();
                const bool wrote = keychain->write(service, account, data) == KeychainStatus::ok;
                const KeychainRead read = keychain->read(service, account);
                if (!wrote || read.status != KeychainStatus::ok || read.data != data) {
                    QMutexLocker lock(&problemsMutex);
                    problems.append(QStringLiteral("%1 round %2 read back '%3'")
                                        .arg(account)
                                        .arg(round)
                                        .arg(QString::fromUtf8(read.data)));
                }
            }
            // Runs once per caller after its rounds, while the others may still be writing, and
            // must find the caller's own item.
            if (keychain->remove(service, account) != KeychainStatus::ok) {
                QMutexLocker lock(&problemsMutex);
                problems.append(account + QStringLiteral(" could not remove its item"));
            }
        });
    }
    // After the joins no thread touches the list any more, so it is read without the lock.
    for (auto& thread : threads)
        thread.join();
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}

// The last argument names the instances, giving test names such as
// Backends/KeychainContract.anEmptyServiceIsRefused/memory.
INSTANTIATE_TEST_SUITE_P(Backends, KeychainContract,
    ::testing::Values(Backend { "memory", [] { return std::make_shared<MemoryKeychain>(); }, false },
        Backend { "secret_service", [] { return std::make_shared<SecretServiceKeychain>(); }, true }),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The memory keychain's fault injection.

TEST(MemoryKeychain, whileFailingEveryCallFailsAndChangesNothing)
{
    MemoryKeychain keychain;
    const QString service = uniqueService();
    ASSERT_EQ(keychain.write(service, {}, "kept"), KeychainStatus::ok);

    keychain.setFailing(true);
    EXPECT_EQ(keychain.read(service).status, KeychainStatus::failed);
    EXPECT_TRUE(keychain.read(service).data.isEmpty());
    // A name that was never written also answers failed, not notFound: the switch is checked
    // before the lookup.
    EXPECT_EQ(keychain.read(uniqueService()).status, KeychainStatus::failed);
    EXPECT_EQ(keychain.write(service, {}, "lost"), KeychainStatus::failed);
    EXPECT_EQ(keychain.remove(service), KeychainStatus::failed);

    keychain.setFailing(false);
    // Still "kept" means that neither the write of "lost" nor the remove had any effect while
    // failing.
    const KeychainRead after = keychain.read(service);
    EXPECT_EQ(after.status, KeychainStatus::ok);
    EXPECT_EQ(after.data, QByteArrayLiteral("kept"));
}

// ---------------------------------------------------------------------------
// The Secret Service back end itself.

class SecretServiceKeychainStorage : public ::testing::Test {
protected:
    void SetUp() override
    {
        const QString reason = secretServiceUnavailable();
        // Skipping here keeps the test body from running, so the keychain below is constructed but
        // not asked for anything.
        if (!reason.isEmpty())
            GTEST_SKIP() << reason.toStdString();
    }

    SecretServiceKeychain keychain;
};

TEST_F(SecretServiceKeychainStorage, itemsLieInTheSecretServiceUnderTheirServiceAndAccount)
{
    const QString service = uniqueService();
    const QString otherService = uniqueService();
    const QString alice = QStringLiteral("alice");
    ASSERT_EQ(keychain.write(service, {}, "no account"), KeychainStatus::ok);
    ASSERT_EQ(keychain.write(service, alice, "alice's"), KeychainStatus::ok);
    ASSERT_EQ(keychain.write(otherService, {}, "other service"), KeychainStatus::ok);

    // The attribute names under which the service and the account are expected to be stored.
    // Searching by them checks the items independently of the keychain's own read().
    const auto server = QStringLiteral("server");
    const auto user = QStringLiteral("user");
    // A search matches items that include the given attributes, so the service alone finds both
    // items, and adding a user, even an empty one, narrows it to one.
    EXPECT_EQ(secretServiceItems({ { server, service } }).size(), 2);
    EXPECT_EQ(secretServiceItems({ { server, service }, { user, QString() } }).size(), 1);
    EXPECT_EQ(secretServiceItems({ { server, service }, { user, alice } }).size(), 1);
    EXPECT_EQ(secretServiceItems({ { server, otherService } }).size(), 1);

    ASSERT_EQ(keychain.remove(service, alice), KeychainStatus::ok);
    // Of the two items under this service, the one without an account is left.
    EXPECT_EQ(secretServiceItems({ { server, service } }).size(), 1);
}

// The failures below need a session bus of their own, so each runs in a
// child process (a fresh copy of this executable) pointed at one.
class SecretServiceKeychainFailure : public ::testing::Test {
protected:
    // Starts the child as a new process instead of a bare fork. A fork would copy the static job
    // thread object without its running thread, and a bus connection already made would stay in
    // use.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

    // Runs `check` in the child and ends it: code 0 when it found no problem.
    [[noreturn]] static void runInChild(const std::function<QStringList()>& check)
    {
        // The check runs entirely in the child. Its problems go to stderr, where GoogleTest can
        // show them if the exit code is not the expected one.
        const QStringList problems = check();
        for (const QString& problem : problems)
            std::fprintf(stderr, "%s\n", qPrintable(problem));
        std::fflush(stderr);
        // A normal exit, so the static teardown runs too, after a call that
        // got no answer.
        std::exit(problems.isEmpty() ? 0 : 1);
    }

    static void useBus(const QString& address)
    {
        // Call this before the first keychain call: once the process has connected to its session
        // bus, a changed address has no effect on that connection.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        qunsetenv("DISPLAY");
    }
};

TEST_F(SecretServiceKeychainFailure, withoutABusEveryCallFailsIsLoggedOnceAndTheLogHoldsNoData)
{
    const auto check = [] {
        QStringList problems;
        QTemporaryDir folder;
        // No socket exists at this path in the fresh folder, so connecting fails outright and the
        // long default timeout does not come into play.
        useBus(QStringLiteral("unix:path=") + folder.filePath(QStringLiteral("no-bus")));
        LogCapture log;
        // A health of its own, so the count of changes and the reason come from this keychain's
        // calls alone.
        KeychainHealth health;
        int changes = 0;
        QObject::connect(&health, &KeychainHealth::failingChanged, [&] { ++changes; });
        SecretServiceKeychain keychain(SecretServiceKeychain::defaultAnswerTimeout, health);
        const QString service = QStringLiteral("app.veltrin.session");
        const QByteArray secret = QByteArrayLiteral("rt_never-in-a-log");

        if (keychain.write(service, {}, secret) != KeychainStatus::failed)
            problems.append(QStringLiteral("write did not fail"));
        const KeychainRead read = keychain.read(service);
        if (read.status != KeychainStatus::failed || !read.data.isEmpty())
            problems.append(QStringLiteral("read did not fail"));
        if (keychain.remove(service) != KeychainStatus::failed)
            problems.append(QStringLiteral("remove did not fail"));

        int errors = 0;
        for (const auto& line : log.lines()) {
            if (line.subsystem == QStringLiteral("app.veltrin") && line.category == QStringLiteral("keychain")
                && line.level == Log::Level::error && line.message.contains(service))
                ++errors;
            // Looks for the data in base64 and hex as well, since a message could carry them
            // encoded.
            for (const QByteArray& form : { secret, secret.toBase64(), secret.toHex() })
                if (line.message.contains(QString::fromLatin1(form)))
                    problems.append(QStringLiteral("the data reached the log: ") + line.message);
        }
        // Three calls failed, but only the first was news: the write turned the health failing,
        // and the read and the remove found it so.
        if (errors != 1)
            problems.append(QStringLiteral("expected 1 keychain error naming the service, logged %1").arg(errors));
        // The reason must be that of the write, the first call, and failingChanged must have been
        // emitted once for all three.
        if (!health.isFailing() || !health.reason().contains(QStringLiteral("writing")) || changes != 1)
            problems.append(QStringLiteral("the health did not turn failing once with the first reason"));
        return problems;
    };
    EXPECT_EXIT(runInChild(check), ::testing::ExitedWithCode(0), "");
}

TEST_F(SecretServiceKeychainFailure, aCallWithoutAnAnswerFailsAfterTheTimeout)
{
    const auto check = [] {
        QStringList problems;
        QTemporaryDir folder;
        // Takes connections and never answers: the bus handshake never completes.
        QLocalServer silentBus;
        if (!silentBus.listen(folder.filePath(QStringLiteral("silent-bus"))))
            return QStringList { QStringLiteral("cannot listen: ") + silentBus.errorString() };
        useBus(QStringLiteral("unix:path=") + silentBus.fullServerName());
        LogCapture log;
        // 300 ms instead of the default two minutes keeps the test short. The keychain reports to
        // the shared health, which is new in this child process, so its first failure is news and
        // gets logged.
        SecretServiceKeychain keychain(std::chrono::milliseconds(300));

        if (keychain.read(QStringLiteral("app.veltrin.device")).status != KeychainStatus::failed)
            problems.append(QStringLiteral("read did not fail"));
        bool logged = false;
        for (const auto& line : log.lines())
            logged = logged || (line.level == Log::Level::error && line.message.contains(QStringLiteral("no answer")));
        // Finding "no answer" in the message tells the timeout apart from an error that QtKeychain
        // itself reported.
        if (!logged)
            problems.append(QStringLiteral("the timeout was not logged"));
        return problems;
    };
    EXPECT_EXIT(runInChild(check), ::testing::ExitedWithCode(0), "");
}

TEST(KeychainHealth, aFailureIsNewsOnceUntilTheKeychainAnswersAgain)
{
    KeychainHealth health;
    int changes = 0;
    QObject::connect(&health, &KeychainHealth::failingChanged, [&] { ++changes; });
    // An answer while nothing is failing changes no state, so no signal is emitted.
    health.answered();
    EXPECT_EQ(changes, 0);
    EXPECT_TRUE(health.failed(QStringLiteral("no bus")));
    // The second failure is no news: it returns false, emits nothing, and the first reason stays.
    EXPECT_FALSE(health.failed(QStringLiteral("no bus again")));
    EXPECT_TRUE(health.isFailing());
    EXPECT_EQ(health.reason(), QStringLiteral("no bus"));
    EXPECT_EQ(changes, 1);
    health.answered();
    EXPECT_FALSE(health.isFailing());
    EXPECT_TRUE(health.reason().isEmpty());
    EXPECT_EQ(changes, 2);
    // After an answer the next failure is news again, which makes the third change: failing,
    // answering, failing.
    EXPECT_TRUE(health.failed(QStringLiteral("locked")));
    EXPECT_EQ(changes, 3);
}

// ---------------------------------------------------------------------------
// The shared keychain.

TEST(SharedKeychain, isTheSecretServiceUnlessReplaced)
{
    // Starts from a known state, since the replacement is process-wide and another test may have
    // set one.
    Keychain::setShared(nullptr);
    Keychain& secretService = Keychain::shared();
    EXPECT_NE(dynamic_cast<SecretServiceKeychain*>(&secretService), nullptr);

    const auto memory = std::make_shared<MemoryKeychain>();
    Keychain::setShared(memory);
    // Compares addresses: shared() must hand out the very object that was installed, not a copy.
    EXPECT_EQ(&Keychain::shared(), memory.get());

    Keychain::setShared(nullptr);
    // The Secret Service keychain is a static built once, so restoring it gives the same object as
    // before the replacement.
    EXPECT_EQ(&Keychain::shared(), &secretService);
}

TEST(SharedKeychain, aTemporaryHomeBringsAFreshMemoryKeychainAndPutsItBack)
{
    Keychain::setShared(nullptr);
    Keychain* const secretService = &Keychain::shared();
    const QString service = uniqueService();
    {
        testing::TemporaryHome home;
        // The cast gives null for another type, so the test stops before it would write to the
        // real keychain.
        ASSERT_NE(dynamic_cast<MemoryKeychain*>(&Keychain::shared()), nullptr);
        ASSERT_EQ(Keychain::shared().write(service, {}, "left behind"), KeychainStatus::ok);
    }
    // Leaving the scope destroyed the home, and with that the previous keychain must be back.
    EXPECT_EQ(&Keychain::shared(), secretService);
    {
        testing::TemporaryHome home;
        ASSERT_NE(dynamic_cast<MemoryKeychain*>(&Keychain::shared()), nullptr);
        // The second home must bring a new memory keychain; one reused from the first would still
        // hold "left behind".
        EXPECT_EQ(Keychain::shared().read(service).status, KeychainStatus::notFound);
    }
}

} // namespace
} // namespace veltrin::platform
