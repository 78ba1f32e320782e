/*
 * Runs several SingleInstance objects inside one process, each standing for a start of the
 * application, against a temporary runtime folder. Most tests keep a first instance listening, let
 * a second one or a bare socket connect, and then wait for the callbacks, which need the first
 * one's event loop. The last test uses threads instead, to bring two starts into the same moment.
 */
#include "platform/instance/SingleInstance.hpp"

#include "tests/support/EnvironmentVariable.hpp"
#include "tests/support/EventLoop.hpp"

#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <barrier>
#include <memory>

using namespace veltrin::platform;
using veltrin::testing::waitUntil;

namespace {

class SingleInstanceTest : public ::testing::Test {
protected:
    SingleInstance instance(QList<QUrl>& into)
    {
        return SingleInstance(
            QStringLiteral("app.veltrin"), [&into](const QUrl& url) { into.append(url); }, runtime.path());
    }

    // A new folder for each test, so that no socket, lock or folder mode carries over from
    // another.
    QTemporaryDir runtime;
    QList<QUrl> received;
};

} // namespace

TEST_F(SingleInstanceTest, aSecondStartForwardsItsURLsToTheFirst)
{
    SingleInstance first(
        QStringLiteral("app.veltrin"), [this](const QUrl& url) { received.append(url); }, runtime.path());
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);

    struct stat folder { };
    ASSERT_EQ(::stat(QFile::encodeName(runtime.path() + QStringLiteral("/app.veltrin")).constData(), &folder), 0);
    // The permission bits must be exactly 0700: prepareFolder() would refuse the folder on the
    // next start if group or others had any.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    QList<QUrl> unused;
    SingleInstance second(
        QStringLiteral("app.veltrin"), [&unused](const QUrl& url) { unused.append(url); }, runtime.path());
    // The middle entry is sent like the others and dropped by the receiver's strict parsing, so
    // two of the three arrive. "%2B" checks that an escaped plus comes through unchanged.
    const QStringList urls { QStringLiteral("veltrin://auth/return?state=s&code=c%2B1"),
        QStringLiteral("not a url %zz"), QStringLiteral("veltrin://auth/return?state=t") };
    // start() blocks this thread, so `first` reads the URLs only during the wait below; until then
    // they sit in the socket.
    EXPECT_EQ(second.start(urls), SingleInstance::Role::forwarded);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(received[0], QUrl(urls[0]));
    EXPECT_EQ(received[1], QUrl(urls[2]));
    EXPECT_TRUE(unused.isEmpty());
}

TEST_F(SingleInstanceTest, onlyALaterStartWithoutURLsAsksTheFirstToComeForward)
{
    int reopened = 0;
    SingleInstance first(
        QStringLiteral("app.veltrin"), [this](const QUrl& url) { received.append(url); }, runtime.path());
    first.setReopened([&reopened] { ++reopened; });
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);

    QList<QUrl> unused;
    SingleInstance withURL(
        QStringLiteral("app.veltrin"), [&unused](const QUrl& url) { unused.append(url); }, runtime.path());
    // A scheme without slashes is enough for the receiver to accept the URL.
    ASSERT_EQ(withURL.start({ QStringLiteral("veltrin:personal-model") }), SingleInstance::Role::forwarded);
    ASSERT_TRUE(waitUntil([&] { return received.size() == 1; }));

    SingleInstance plain(
        QStringLiteral("app.veltrin"), [&unused](const QUrl& url) { unused.append(url); }, runtime.path());
    ASSERT_EQ(plain.start({}), SingleInstance::Role::forwarded);
    ASSERT_TRUE(waitUntil([&] { return reopened == 1; }));
    // Gives a second, unwanted call time to show up, including one from the connection that
    // carried a URL, before the count is checked.
    veltrin::testing::drainEvents();
    EXPECT_EQ(reopened, 1);
    EXPECT_EQ(received.size(), 1);
}

TEST_F(SingleInstanceTest, aStaleSocketFileIsReplaced)
{
    {
        SingleInstance crashed(
            QStringLiteral("app.veltrin"), [](const QUrl&) {}, runtime.path());
        ASSERT_EQ(crashed.start({}), SingleInstance::Role::primary);
    }
    // Destroying the server normally removes its socket file, so a plain file takes its place.
    // Nothing answers a connection to it, and next.start() has to delete it before it can listen.
    QFile stale(runtime.path() + QStringLiteral("/app.veltrin/instance"));
    if (!stale.exists()) {
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.close();
    }
    SingleInstance next(
        QStringLiteral("app.veltrin"), [this](const QUrl& url) { received.append(url); }, runtime.path());
    EXPECT_EQ(next.start({}), SingleInstance::Role::primary);
}

TEST_F(SingleInstanceTest, aFolderOpenToOthersOrNoRuntimeFolderFails)
{
    const QString folder = runtime.path() + QStringLiteral("/app.veltrin");
    // Made before the start, so that mkdir() in prepareFolder() meets EEXIST and the mode check
    // decides.
    ASSERT_EQ(::mkdir(QFile::encodeName(folder).constData(), 0755), 0);
    SingleInstance open(
        QStringLiteral("app.veltrin"), [](const QUrl&) {}, runtime.path());
    EXPECT_EQ(open.start({}), SingleInstance::Role::failed);

    // With no directory argument the constructor falls back to this variable. Being empty, it
    // leaves the instance without a folder, and start() fails before it touches the file system.
    const veltrin::testing::EnvironmentVariable noRuntime("XDG_RUNTIME_DIR", QByteArray());
    SingleInstance nowhere(QStringLiteral("app.veltrin"), [](const QUrl&) {});
    EXPECT_EQ(nowhere.start({}), SingleInstance::Role::failed);
}

TEST_F(SingleInstanceTest, anOversizedMessageIsCutOff)
{
    int reopened = 0;
    SingleInstance first(
        QStringLiteral("app.veltrin"), [this](const QUrl& url) { received.append(url); }, runtime.path());
    first.setReopened([&reopened] { ++reopened; });
    ASSERT_EQ(first.start({}), SingleInstance::Role::primary);
    QLocalSocket flood;
    flood.connectToServer(first.socketPath());
    ASSERT_TRUE(flood.waitForConnected(1000));
    // 65536 + 10 bytes without a newline: however the reads split them, no line is complete before
    // the buffer passes the limit. The URL written next comes after that point and must not be
    // delivered.
    flood.write(QByteArray(SingleInstance::messageLimit + 10, 'a'));
    flood.write("\nveltrin://late\n");
    flood.flush();
    ASSERT_TRUE(waitUntil([&] { return flood.state() == QLocalSocket::UnconnectedState; }));
    veltrin::testing::drainEvents();
    EXPECT_TRUE(received.isEmpty());
    // The connection ended without a complete line, yet being cut off must not count as a start
    // without URLs.
    EXPECT_EQ(reopened, 0);
}

TEST_F(SingleInstanceTest, ofTwoStartsAtOnceOnlyOneListens)
{
    // Each round starts two instances on two threads at the same moment; both
    // stay alive until both have answered.
    for (int round = 0; round < 50; ++round) {
        QTemporaryDir folder;
        // `together` lines up the two starts. The other two barriers also count the main thread:
        // `answered` makes both roles readable without a race, and `finished` keeps both instances
        // alive until they have been counted.
        std::barrier together(2);
        std::barrier answered(3);
        std::barrier finished(3);
        // Zero-initialised roles equal `primary`, so the count means something only after both
        // threads have stored their answers.
        SingleInstance::Role roles[2] {};
        std::unique_ptr<QThread> threads[2];
        for (int which = 0; which < 2; ++which) {
            // `which` is captured by value because the loop changes it while the thread may still
            // be starting.
            threads[which].reset(QThread::create([&, which] {
                SingleInstance instance(
                    QStringLiteral("app.veltrin"), [](const QUrl&) {}, folder.path());
                together.arrive_and_wait();
                // Neither thread runs an event loop. The losing start can still forward, since the
                // kernel queues its connection at the listening socket.
                roles[which] = instance.start({});
                answered.arrive_and_wait();
                finished.arrive_and_wait();
            }));
            threads[which]->start();
        }
        answered.arrive_and_wait();
        const int primaries
            = int(roles[0] == SingleInstance::Role::primary) + int(roles[1] == SingleInstance::Role::primary);
        finished.arrive_and_wait();
        // The threads use this round's locals by reference, and a QThread must have finished
        // before it is destroyed.
        for (auto& thread : threads)
            thread->wait();
        ASSERT_EQ(primaries, 1) << "round " << round;
    }
}
