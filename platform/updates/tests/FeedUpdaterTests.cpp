/*
 * Runs the feed updater through whole cycles against a scripted service, with real archives packed
 * by tar and signed with a key pair made for each test. The fixture puts version 1.0 into a
 * temporary home; a test then scripts the feed and the download, starts the updater, begins a
 * check and waits until the recorder has counted one finished cycle. The order of recorded calls,
 * the installed program's bytes, the launcher's record and the count of quit requests show how far
 * the flow went.
 */
#include "platform/updates/FeedUpdater.hpp"
#include "platform/updates/UpdaterDelegate.hpp"
#include "platform/updates/UpdaterUserDriver.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/system/FileError.hpp"
#include "platform/system/Launcher.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <gtest/gtest.h>
#include <sodium.h>

namespace veltrin::platform {
namespace {

using testing::FakeService;

// Plays the program's side: records every call by name and answers "install"
// to every question unless told to dismiss the offer.
class Recorder final : public UpdaterUserDriver, public UpdaterDelegate {
public:
    // Replies before returning, so the updater gets its answer while it is still inside its own
    // call.
    void showUpdatePermissionRequest(std::function<void(UpdatePermissionResponse)> reply) override
    {
        calls.push_back("permission");
        reply({ .automaticUpdateChecks = true, .sendSystemProfile = false });
    }
    void showUserInitiatedUpdateCheck(std::function<void()> cancellation) override
    {
        calls.push_back("checking");
        // Cancels from within the prompt, before control is back in the updater that is showing
        // it.
        if (cancelCheck)
            cancellation();
    }
    // The fixture's feed has no separate display text, so the version itself appears here, as in
    // "found 1.10".
    void showUpdateFound(const UpdateItem& item, UpdateStage, std::function<void(UpdateChoice)> reply) override
    {
        calls.push_back("found " + item.displayVersion.toStdString());
        reply(dismissOffer ? UpdateChoice::dismiss : UpdateChoice::install);
    }
    void showUpdateNotFound(const UpdaterError& error, std::function<void()> acknowledgement) override
    {
        // A report without a reason is written with a dash: reason 1 gives "not found 1", no
        // reason "not found -".
        calls.push_back("not found " + (error.reason ? std::to_string(*error.reason) : std::string("-")));
        acknowledgement();
    }
    void showUpdaterError(const UpdaterError& error, std::function<void()> acknowledgement) override
    {
        // A signature failure gets its own entry, so a test can tell it from a failed transfer or
        // an unreadable feed.
        calls.push_back(error.untrusted ? "error untrusted" : "error");
        acknowledgement();
    }
    void showDownloadInitiated(std::function<void()>) override { calls.push_back("download"); }
    void showDownloadDidReceiveExpectedContentLength(quint64 length) override { expected = length; }
    // Summed instead of logged: how many pieces a download arrives in is not fixed, and one entry
    // for each would make the list of calls unpredictable.
    void showDownloadDidReceiveData(quint64 length) override { received += length; }
    void showDownloadDidStartExtractingUpdate() override { calls.push_back("extracting"); }
    void showReadyToInstallAndRelaunch(std::function<void(UpdateChoice)> reply) override
    {
        calls.push_back("ready");
        reply(UpdateChoice::install);
    }
    void showInstallingUpdate(bool, std::function<void()>) override { calls.push_back("installing"); }
    void showUpdateInstalledAndRelaunched(bool relaunched, std::function<void()> acknowledgement) override
    {
        calls.push_back(relaunched ? "installed relaunched" : "installed");
        acknowledgement();
    }
    void dismissUpdateInstallation() override { calls.push_back("dismiss"); }
    void willDownloadUpdate(const UpdateItem&, const QUrl&) override { calls.push_back("will download"); }
    void didFinishUpdateCycle(UpdateCheck, const std::optional<UpdaterError>&) override
    {
        calls.push_back("finished");
        // Tests wait on this count before they look at anything else.
        ++cycles;
    }

    std::vector<std::string> calls;
    bool dismissOffer = false;
    bool cancelCheck = false;
    quint64 expected = 0;
    quint64 received = 0;
    int cycles = 0;
};

// Stands in for starting processes: it keeps the program and arguments and runs nothing. With
// `failing` set it throws as for a file that does not exist, before anything is recorded, so
// `started` holds successful starts only.
class RecordingLauncher final : public Launcher {
public:
    void startDetached(const QString& program, const QStringList& arguments) override
    {
        if (failing)
            throw FileError(QStringLiteral("start"), program, ENOENT);
        started.push_back(program);
        lastArguments = arguments;
    }
    bool failing = false;
    std::vector<QString> started;
    QStringList lastArguments;
};

// An unreadable file comes back empty, which equals neither "old" nor "new", so comparing a
// missing program with either still fails.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Parent folders are made first, since opening a file does not create them. ASSERT_TRUE needs a
// function returning void; on failure it leaves this helper, not the test that called it.
void writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// The markers go by number, not by place: %1 is the version although %2 stands first in the text.
QByteArray infoPlist(const QString& version, const QString& executable = QStringLiteral("Veltrin"))
{
    return QStringLiteral(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>CFBundleIdentifier</key><string>app.veltrin</string>
<key>CFBundleExecutable</key><string>%2</string>
<key>CFBundleShortVersionString</key><string>%1</string>
</dict></plist>)")
        .arg(version, executable)
        .toUtf8();
}

class FeedUpdaterTest : public ::testing::Test {
public:
    void SetUp() override
    {
        // libsodium must be ready before the key pair is made. An earlier test in the same process
        // may have initialised it already, which gives 1, so only a negative result is a failure.
        ASSERT_GE(sodium_init(), 0);
        crypto_sign_keypair(m_publicKey, m_secretKey);
        // In place before any updater exists, so a relaunch reaches the recorder and starts no
        // real program.
        Launcher::setShared(launcher);

        writeFile(installed() + QStringLiteral("/Contents/Info.plist"), infoPlist(QStringLiteral("1.0")));
        writeFile(installed() + QStringLiteral("/Contents/bin/Veltrin"), "old");
        // 1.10 is newer than the installed 1.0. Packing reports failure as an empty archive, which
        // the next line catches before a test could run on it.
        archive = packed(QStringLiteral("1.10"));
        ASSERT_FALSE(archive.isEmpty());
    }

    // A .tar.gz of a bundle of the given version whose program reads "new".
    QByteArray packed(const QString& version, const QString& executable = QStringLiteral("Veltrin")) const
    {
        // The folder is named by version alone. Packing 1.10 a second time with another executable
        // therefore overwrites its Info.plist and puts the second program beside the first.
        const QString staging = home.path() + QStringLiteral("/staging-") + version;
        writeFile(staging + QStringLiteral("/Veltrin.app/Contents/Info.plist"), infoPlist(version, executable));
        writeFile(staging + QStringLiteral("/Veltrin.app/Contents/bin/") + executable, "new");
        const QString archivePath = staging + QStringLiteral(".tar.gz");
        // With -C the paths in the archive begin at Veltrin.app and not at the staging folder. A
        // tar that cannot be started gives a negative code and ends in the same empty result as
        // one that fails.
        if (QProcess::execute(QStringLiteral("tar"),
                { QStringLiteral("-czf"), archivePath, QStringLiteral("-C"), staging, QStringLiteral("Veltrin.app") })
            != 0)
            return {};
        return readFile(archivePath);
    }

    // The launcher is shared beyond this fixture, so the recorder is withdrawn before the next
    // test.
    void TearDown() override { Launcher::setShared(nullptr); }

    QString installed() const { return home.path() + QStringLiteral("/Applications/Veltrin.app"); }

    // The null argument is the place for the signature's length, not needed because a detached
    // signature is always crypto_sign_BYTES long. The result is base64, the form the feed carries.
    QString sign(const QByteArray& bytes) const
    {
        unsigned char signature[crypto_sign_BYTES];
        crypto_sign_detached(signature, nullptr, reinterpret_cast<const unsigned char*>(bytes.constData()),
            quint64(bytes.size()), m_secretKey);
        return QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(signature), sizeof signature).toBase64());
    }

    // Length and signature are passed in and not worked out from the archive, so a test can
    // announce values that do not match what is served.
    QByteArray feed(const QString& version, qint64 length, const QString& signature) const
    {
        return QStringLiteral(R"(<rss><channel><item><version>%1</version>
<enclosure url="%2/Veltrin.tar.gz" length="%3" signature="%4"/></item></channel></rss>)")
            .arg(version, service.url().toString(), QString::number(length), signature)
            .toUtf8();
    }

    // Both paths are scripted even when a test expects no download; the body is then empty.
    void serve(const QByteArray& feedBody, const QByteArray& download = {})
    {
        service.script("/appcast.xml", { FakeService::Answer { .status = 200, .body = feedBody } });
        service.script("/Veltrin.tar.gz", { FakeService::Answer { .status = 200, .body = download } });
    }

    // The version given here must agree with the Info.plist written in SetUp: both say 1.0, which
    // the offered versions are measured against.
    Bundle bundle(const QString& feedURL, const QString& key) const
    {
        return Bundle(installed(),
            { { QStringLiteral("CFBundleIdentifier"), QStringLiteral("app.veltrin") },
                { QStringLiteral("CFBundleExecutable"), QStringLiteral("Veltrin") },
                { QStringLiteral("CFBundleShortVersionString"), QStringLiteral("1.0") },
                { QStringLiteral("VeltrinUpdateFeedURL"), feedURL },
                { QStringLiteral("VeltrinUpdatePublicKey"), key } });
    }

    // One bundle is both host and application, and one recorder is both driver and delegate, so
    // prompts and events fall into a single ordered list. The last argument takes the place of
    // quitting: it counts the request and lets the test process go on.
    std::unique_ptr<FeedUpdater> makeUpdater()
    {
        const auto made = bundle(service.url().toString() + QStringLiteral("/appcast.xml"), publicKey());
        return std::make_unique<FeedUpdater>(made, made, recorder, recorder, [this] { ++terminated; });
    }

    QString publicKey() const
    {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char*>(m_publicKey), sizeof m_publicKey).toBase64());
    }

    // Nothing but the installed bundle is left next to it.
    QStringList besideInstalled() const
    {
        // Hidden entries are listed too, so a leftover working copy with a dotted name would show
        // up.
        return QDir(home.path() + QStringLiteral("/Applications"))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    testing::TemporaryHome home;
    FakeService service;
    Recorder recorder;
    std::shared_ptr<RecordingLauncher> launcher = std::make_shared<RecordingLauncher>();
    QByteArray archive;
    int terminated = 0;

private:
    unsigned char m_publicKey[crypto_sign_PUBLICKEYBYTES];
    unsigned char m_secretKey[crypto_sign_SECRETKEYBYTES];
};

TEST_F(FeedUpdaterTest, InstallsASignedUpdateAtomicallyAndRelaunches)
{
    serve(feed(QStringLiteral("1.10"), archive.size(), sign(archive)), archive);
    auto updater = makeUpdater();
    // `start` returns an error when it fails, so a false value here means success.
    ASSERT_FALSE(updater->start());
    EXPECT_TRUE(updater->canCheckForUpdates());
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());

    updater->checkForUpdates();
    // The check counts as running as soon as the call returns, before the event loop has turned.
    EXPECT_FALSE(updater->canCheckForUpdates());
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    // "will download" comes before "download": the delegate hears of the request before the driver
    // shows it. A completed installation ends with "finished" and has no "dismiss" before it.
    EXPECT_EQ(recorder.calls,
        (std::vector<std::string> { "permission", "checking", "found 1.10", "will download", "download", "extracting",
            "ready", "installing", "installed relaunched", "finished" }));
    // The announced length and the sum of the received pieces must both equal the archive's size.
    EXPECT_EQ(recorder.expected, quint64(archive.size()));
    EXPECT_EQ(recorder.received, quint64(archive.size()));
    EXPECT_EQ(readFile(installed() + QStringLiteral("/Contents/bin/Veltrin")), "new");
    // Whatever the exchange of the two bundles needed beside the installed one must be gone by
    // now.
    EXPECT_EQ(besideInstalled(), QStringList { QStringLiteral("Veltrin.app") });
    // The relaunch goes through the shell, with the path of the program to run as its last
    // argument.
    ASSERT_EQ(launcher->started, std::vector { QStringLiteral("/bin/sh") });
    EXPECT_EQ(launcher->lastArguments.last(), installed() + QStringLiteral("/Contents/bin/Veltrin"));
    EXPECT_EQ(terminated, 1);
    EXPECT_TRUE(updater->canCheckForUpdates());
}

// The name of the program to start is read from the new copy and not from the running bundle. The
// running one names Veltrin and the archive's Info.plist names Veltrin-next, so the relaunch must
// end in /Contents/bin/Veltrin-next.
TEST_F(FeedUpdaterTest, StartsTheProgramTheNewCopyNames)
{
    // This archive also contains bin/Veltrin from the fixture's own packing, so a relaunch under
    // the old name would find a file too; only the argument checked below tells the two apart.
    archive = packed(QStringLiteral("1.10"), QStringLiteral("Veltrin-next"));
    serve(feed(QStringLiteral("1.10"), archive.size(), sign(archive)), archive);
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start());
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    ASSERT_EQ(launcher->started.size(), 1);
    EXPECT_EQ(launcher->lastArguments.last(), installed() + QStringLiteral("/Contents/bin/Veltrin-next"));
    EXPECT_EQ(terminated, 1);
}

// The relaunch comes after the exchange of bundles, so a failed start does not undo the update:
// the new files stay, but no quit is requested, since the user would be left with no running
// program.
TEST_F(FeedUpdaterTest, ACopyThatCannotBeStartedLeavesThisOneRunning)
{
    launcher->failing = true;
    serve(feed(QStringLiteral("1.10"), archive.size(), sign(archive)), archive);
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start());
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    // The last entry is "finished"; the one before it must be "installed" without "relaunched".
    EXPECT_EQ(recorder.calls.at(recorder.calls.size() - 2), "installed");
    EXPECT_EQ(readFile(installed() + QStringLiteral("/Contents/bin/Veltrin")), "new");
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(updater->canCheckForUpdates());
}

// `served` is a function and not ready-made data because cases are built when the tests are
// registered, before any fixture has an archive or a key.
struct RefusalCase {
    const char* name;
    // Feed and download for the fixture's archive and signer.
    std::function<std::pair<QByteArray, QByteArray>(FeedUpdaterTest&)> served;
    // The entry that has to turn up among the recorded calls, wherever it stands.
    std::string error;
};

class FeedUpdaterRefusalTest : public FeedUpdaterTest, public ::testing::WithParamInterface<RefusalCase> { };

// Each case must fail before unpacking begins, so beyond the expected error it checks that
// "extracting" was never recorded, the old program is intact, nothing was started and no quit was
// requested.
TEST_P(FeedUpdaterRefusalTest, RefusesAndLeavesTheInstalledBundleAlone)
{
    const auto [feedBody, download] = GetParam().served(*this);
    serve(feedBody, download);
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start());
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    // Searched for and not compared as a whole list, because the cases fail at different points:
    // broken XML never reaches an offer, while a bad signature shows only after the download.
    EXPECT_NE(std::find(recorder.calls.begin(), recorder.calls.end(), GetParam().error), recorder.calls.end());
    EXPECT_EQ(std::find(recorder.calls.begin(), recorder.calls.end(), "extracting"), recorder.calls.end());
    EXPECT_EQ(readFile(installed() + QStringLiteral("/Contents/bin/Veltrin")), "old");
    EXPECT_EQ(besideInstalled(), QStringList { QStringLiteral("Veltrin.app") });
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_EQ(terminated, 0);
    EXPECT_TRUE(updater->canCheckForUpdates());
}

INSTANTIATE_TEST_SUITE_P(Downloads, FeedUpdaterRefusalTest,
    ::testing::Values(
        RefusalCase { "Unsigned",
            [](FeedUpdaterTest& t) {
                // The archive and its length are right; the empty signature alone causes the
                // refusal.
                return std::pair { t.feed(QStringLiteral("2.0"), t.archive.size(), QString()), t.archive };
            },
            "error untrusted" },
        RefusalCase { "SignedByAnotherKey",
            [](FeedUpdaterTest& t) {
                // A second key pair gives a well-formed 64-byte signature over the right bytes, so
                // the size checks pass and only the comparison with the bundle's key can fail.
                unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES];
                crypto_sign_keypair(pk, sk);
                unsigned char sig[crypto_sign_BYTES];
                crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(t.archive.constData()),
                    quint64(t.archive.size()), sk);
                const auto other
                    = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(sig), sizeof sig).toBase64());
                return std::pair { t.feed(QStringLiteral("2.0"), t.archive.size(), other), t.archive };
            },
            "error untrusted" },
        RefusalCase { "Tampered",
            [](FeedUpdaterTest& t) {
                QByteArray tampered = t.archive;
                // Flipping one bit in the middle keeps the length as announced, so the length
                // check cannot be what stops this download.
                tampered[tampered.size() / 2] = char(tampered[tampered.size() / 2] ^ 1);
                return std::pair { t.feed(QStringLiteral("2.0"), t.archive.size(), t.sign(t.archive)), tampered };
            },
            "error untrusted" },
        RefusalCase { "Longer",
            [](FeedUpdaterTest& t) {
                // One byte more is served than the feed announces. The signature does match the
                // served bytes, so the plain "error" shows that length is judged apart from trust.
                return std::pair { t.feed(QStringLiteral("2.0"), t.archive.size() - 1, t.sign(t.archive)), t.archive };
            },
            "error" },
        RefusalCase { "Shorter",
            [](FeedUpdaterTest& t) {
                // The opposite case: the transfer ends one byte before the announced length.
                return std::pair { t.feed(QStringLiteral("2.0"), t.archive.size() + 1, t.sign(t.archive)), t.archive };
            },
            "error" },
        RefusalCase { "NotXML",
            [](FeedUpdaterTest&) {
                // The tag is never closed, so parsing fails and the empty download is not asked
                // for.
                return std::pair { QByteArray("<rss"), QByteArray() };
            },
            "error" }),
    [](const auto& info) { return std::string(info.param.name); });

// A feed can name any signed archive under any version: what is inside decides.
class FeedUpdaterInsideVersionTest : public FeedUpdaterTest, public ::testing::WithParamInterface<const char*> { };

// The feed says 2.0 and the signature is valid, so the offer and the download go through. The real
// version is known only once the archive is unpacked, which is why "extracting" comes before the
// error here, unlike in the refusals above.
TEST_P(FeedUpdaterInsideVersionTest, RefusesASignedBundleNoNewerThanThisOne)
{
    const QByteArray older = packed(QString::fromLatin1(GetParam()));
    serve(feed(QStringLiteral("2.0"), older.size(), sign(older)), older);
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start());
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    EXPECT_EQ(recorder.calls,
        (std::vector<std::string> {
            "permission", "found 2.0", "will download", "download", "extracting", "error", "dismiss", "finished" }));
    EXPECT_EQ(readFile(installed() + QStringLiteral("/Contents/bin/Veltrin")), "old");
    EXPECT_EQ(besideInstalled(), QStringList { QStringLiteral("Veltrin.app") });
    EXPECT_TRUE(launcher->started.empty());
    EXPECT_EQ(terminated, 0);
}

// 1.0.0 counts as the same as the installed 1.0, since a missing component is zero. The names come
// from the index because a dot is not allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Archives, FeedUpdaterInsideVersionTest, ::testing::Values("0.9", "1.0.0"),
    [](const auto& info) { return std::string(info.index == 0 ? "Older" : "Same"); });

// An empty `version` stands for a feed without items.
struct NotFoundCase {
    const char* name;
    QString version;
    std::string call;
};

class FeedUpdaterNotFoundTest : public FeedUpdaterTest, public ::testing::WithParamInterface<NotFoundCase> { };

// The whole list is compared: a check that finds nothing newer goes from its report straight to
// "finished", with no "dismiss" between them.
TEST_P(FeedUpdaterNotFoundTest, ReportsWhyNothingIsNewer)
{
    serve(GetParam().version.isEmpty() ? QByteArray("<rss><channel/></rss>")
                                       : feed(GetParam().version, archive.size(), sign(archive)));
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start());
    updater->checkForUpdates();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "permission", "checking", GetParam().call, "finished" }));
}

// Against the installed 1.0, an equal version gives reason 1 and a lower one reason 2. A feed with
// no item has nothing to compare and gives no reason.
INSTANTIATE_TEST_SUITE_P(Feeds, FeedUpdaterNotFoundTest,
    ::testing::Values(NotFoundCase { "Same", QStringLiteral("1.0.0"), "not found 1" },
        NotFoundCase { "Older", QStringLiteral("0.9"), "not found 2" },
        NotFoundCase { "Empty", QString(), "not found -" }),
    [](const auto& info) { return std::string(info.param.name); });

// Dismissing the offer ends the cycle normally: "dismiss" and "finished" follow with no error
// entry.
TEST_F(FeedUpdaterTest, ADismissedOfferDownloadsNothing)
{
    serve(feed(QStringLiteral("2.0"), archive.size(), sign(archive)), archive);
    recorder.dismissOffer = true;
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start());
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "permission", "found 2.0", "dismiss", "finished" }));
    // The single request is the one for the feed.
    EXPECT_EQ(service.requests().size(), 1u);
}

// The five-second delay keeps the answer outstanding while the recorder cancels from inside the
// prompt. A cancelled check reports neither an error nor "not found", and the updater can check
// again.
TEST_F(FeedUpdaterTest, ACancelledCheckEndsTheCycleQuietly)
{
    service.script("/appcast.xml",
        { FakeService::Answer {
            .status = 200, .body = feed(QStringLiteral("2.0"), 1, QString()), .delay = std::chrono::seconds(5) } });
    recorder.cancelCheck = true;
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start());
    updater->checkForUpdates();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "permission", "checking", "dismiss", "finished" }));
    EXPECT_TRUE(updater->canCheckForUpdates());
}

// The answer would take 30 seconds, while the updater's last argument allows 200 milliseconds.
// Running out of time is reported as an error, unlike a cancellation, and must also leave the
// updater able to check.
TEST_F(FeedUpdaterTest, GivesUpAFeedThatSendsNothingAndCanCheckAgain)
{
    service.script("/appcast.xml",
        { FakeService::Answer {
            .status = 200, .body = feed(QStringLiteral("2.0"), 1, QString()), .delay = std::chrono::seconds(30) } });
    const auto made = bundle(service.url().toString() + QStringLiteral("/appcast.xml"), publicKey());
    FeedUpdater updater(
        made, made, recorder, recorder, [] {}, std::chrono::milliseconds(200));
    ASSERT_FALSE(updater.start());
    updater.checkForUpdatesInBackground();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "permission", "error", "dismiss", "finished" }));
    EXPECT_TRUE(updater.canCheckForUpdates());
}

// Without the five mebibytes of spaces this would be a valid empty channel and give "not found -".
// The error in its place shows that the size is what is refused.
TEST_F(FeedUpdaterTest, RefusesAFeedFarTooLargeToBeOne)
{
    serve(QByteArray("<rss><channel>") + QByteArray(5 * 1024 * 1024, ' ') + QByteArray("</channel></rss>"));
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start());
    updater->checkForUpdatesInBackground();
    ASSERT_TRUE(testing::waitUntil([&] { return recorder.cycles == 1; }));
    EXPECT_EQ(recorder.calls, (std::vector<std::string> { "permission", "error", "dismiss", "finished" }));
}

// Each row spoils one thing, the feed address or the key, and leaves the other usable, so a
// failure points to a single cause.
struct StartCase {
    const char* name;
    QString feed;
    bool validKey;
};

class FeedUpdaterStartTest : public FeedUpdaterTest, public ::testing::WithParamInterface<StartCase> { };

TEST_P(FeedUpdaterStartTest, FailsWithoutAUsableFeedAndKey)
{
    // The bad key is valid base64 but holds only five bytes where 32 are needed, so it fails on
    // size and not on decoding.
    const auto made = bundle(GetParam().feed, GetParam().validKey ? publicKey() : QStringLiteral("c2hvcnQ="));
    FeedUpdater updater(made, made, recorder, recorder, [] {});
    // Here a true value means that an error came back.
    EXPECT_TRUE(updater.start());
    EXPECT_FALSE(updater.canCheckForUpdates());
    // Asking for a check after a failed start must do nothing. Draining the event loop lets any
    // queued prompt arrive before the list is found empty.
    updater.checkForUpdates();
    testing::drainEvents();
    EXPECT_TRUE(recorder.calls.empty());
}

INSTANTIATE_TEST_SUITE_P(Bundles, FeedUpdaterStartTest,
    ::testing::Values(StartCase { "NoFeed", QString(), true },
        StartCase { "PlainHttpFeed", QStringLiteral("http://updates.example.test/appcast.xml"), true },
        StartCase { "BadKey", QStringLiteral("https://updates.example.test/appcast.xml"), false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FeedUpdaterTest, KeepsTheUsersAutomaticChecksChoice)
{
    // Stored before `start`, so the updater finds an answer already given.
    Defaults::standard().set(QStringLiteral("automaticallyChecksForUpdates"), false);
    auto updater = makeUpdater();
    ASSERT_FALSE(updater->start());
    EXPECT_TRUE(recorder.calls.empty()); // answered before: not asked again
    EXPECT_FALSE(updater->automaticallyChecksForUpdates());
    int changes = 0;
    QObject::connect(updater.get(), &Updater::automaticallyChecksForUpdatesChanged, [&](bool) { ++changes; });
    updater->setAutomaticallyChecksForUpdates(true);
    // Writing the value it already has must not signal again, so two calls give one change.
    updater->setAutomaticallyChecksForUpdates(true);
    EXPECT_TRUE(updater->automaticallyChecksForUpdates());
    EXPECT_EQ(changes, 1);
}

} // namespace
} // namespace veltrin::platform
