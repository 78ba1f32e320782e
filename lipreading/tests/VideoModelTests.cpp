/*
 * Drives VideoModel through downloading, opening, switching and removing a lip-reading model, with
 * fakes that a test can stop halfway. The VideoHolder tests put folders on disk, call make(), then
 * wait for warm-ups, state changes and the current model. Opening starts by itself once the holder
 * exists and its model is on disk, so folders, catalogue and gate are set up before make() where a
 * test depends on them. VideoHolderDownloading runs the same holder against a loopback service,
 * with the storage on a second thread so that a removal can meet a request in flight.
 */
#include "lipreading/VideoModel.hpp"

#include "lipreading/VideoReader.hpp"

#include "catalog/Catalog.hpp"
#include "models/Routing.hpp"
#include "models/VideoReleases.hpp"
#include "models/tests/DownloadTesting.hpp"
#include "models/tests/ModelsHome.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/core/Defaults.hpp"
#include "speech/tests/HolderTesting.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/ZipWriter.hpp"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QThread>

#include <set>
#include <vector>

namespace veltrin {
namespace {

using platform::TaskPriority;
using testing::FakeService;
using testing::FakeStorage;
using testing::finish;
using testing::ModelsHome;
using testing::Running;
using testing::waitUntil;
using testing::ZipEntry;

QString inSupport(const char* name)
{
    return ModelsHome::support() + QLatin1Char('/') + QString::fromLatin1(name);
}

// A release is a folder directly under VideoReleases::folder(), and its folder name serves as its
// id.
QString personalRelease(const char* id)
{
    return VideoReleases::folder() + QLatin1Char('/') + QString::fromLatin1(id);
}

// Routing::settle() follows the write, so that the new choice is taken in before the test goes on.
void choosePersonal(const char* id)
{
    platform::Defaults::standard().set(QStringLiteral("videoModel"), QString::fromLatin1(id));
    Routing::settle();
}

// The takes' reader as the holder sees it: each warm-up is recorded by
// folder name; a folder set to fail does not load; while held, a warm-up
// waits until the test lets it go; forgetting is counted.
class Warming final : public VideoReader {
public:
    // The defaulted comparison lets a test compare whole lists of calls with EXPECT_EQ.
    struct Call {
        QString folder;
        TaskPriority priority;
        bool operator==(const Call&) const = default;
    };

    // Passes the folder on by value, so the coroutine in run() owns its string however long it is
    // held.
    QCoro::Task<bool> warm(QString folder, TaskPriority priority) override { return run(std::move(folder), priority); }
    void forget() override { ++forgotten; }

    // Affects warm-ups that start from now on; one that has already passed the gate is not
    // stopped.
    void hold() { m_gate.emplace(); }
    void release()
    {
        // The gate is taken out before it is resumed, so a warm-up that starts during resume()
        // finds none and runs through. A second release(), such as the one in the fixture's
        // destructor, does nothing.
        if (auto gate = std::exchange(m_gate, std::nullopt))
            gate->resume();
    }

    // In order of arrival, with held and failing warm-ups included.
    std::vector<Call> calls;
    // Looked up when a warm-up ends, not when it starts, so a name added during a hold still
    // counts.
    std::set<QString> failing;
    int forgotten = 0;

private:
    QCoro::Task<bool> run(QString folder, TaskPriority priority)
    {
        const QString name = QFileInfo(folder).fileName();
        // Recorded before the wait, so a test can see that a held warm-up has begun.
        calls.push_back({ name, priority });
        if (m_gate) {
            // The coroutine awaits its own copy, because release() empties m_gate while the wait
            // is still going on.
            platform::Continuation<> gate = *m_gate;
            co_await gate;
        }
        co_return !failing.count(name);
    }

    std::optional<platform::Continuation<>> m_gate;
};

Warming::Call call(const char* folder, TaskPriority priority)
{
    return { QString::fromLatin1(folder), priority };
}

// Tests share the registry and downloader of HolderRegistry; each test that needs a holder builds
// it with make() after its own setup.
class VideoHolder : public ::testing::Test, protected testing::HolderRegistry {
protected:
    // Brings the holder to rest before anything it uses is destroyed. The order matters: a held
    // warm-up or an open download would keep following() moving, and the wait below would fail.
    ~VideoHolder() override
    {
        warming.release();
        // The newest call is looked at again after each success, so a download that starts in
        // between is ended as well.
        while (!downloader.calls.empty() && !downloader.calls.back()->ended)
            downloader.succeed();
        // Null in a test that never calls make().
        if (holder) {
            EXPECT_TRUE(waitUntil([&] { return !holder->following().moving(); }));
        }
        // Lets queued events run while the members they may touch still exist.
        testing::drainEvents();
    }

    // The holder, opening into the fake reader.
    VideoModel& make()
    {
        // The callbacks are attached after construction, so whatever the constructor itself sets
        // off is not counted in fellBack or changes.
        holder = std::make_unique<VideoModel>(models, warming);
        holder->fellBack = [this] { ++fellBack; };
        QObject::connect(holder.get(), &VideoModel::changed, [this] { ++changes; });
        return *holder;
    }

    Model& model(const char* id) { return *models.all().at(QString::fromLatin1(id)); }

    // Picks out the failed openings by record name, since the telemetry also holds records of
    // other kinds.
    std::vector<testing::RecordingTelemetry::Record> loadFailures() const
    {
        std::vector<testing::RecordingTelemetry::Record> lines;
        for (const auto& record : telemetry.records()) {
            if (record.name == QStringLiteral("model load failed"))
                lines.push_back(record);
        }
        return lines;
    }

    Warming warming;
    int fellBack = 0;
    int changes = 0;
    // Declared last and so destroyed first: it works with warming, and its callbacks write to the
    // two counters.
    std::unique_ptr<VideoModel> holder;
};

// With no video model to choose, download() must still finish, without a download or a warm-up.
TEST_F(VideoHolder, showsMissingWithoutARoutedModelAndDownloadsNothing)
{
    // Keeps the built-in speech models but empties the video list, which leaves routing nothing to
    // pick.
    home.catalog().store({ Catalog::builtIn().speech, {} });
    VideoModel& holder = make();
    EXPECT_EQ(holder.chosen(), nullptr);
    EXPECT_EQ(holder.state(), ModelState::missing());
    EXPECT_EQ(holder.personal(), std::nullopt);
    EXPECT_FALSE(holder.switching());
    finish(holder.download());
    testing::drainEvents();
    EXPECT_TRUE(downloader.calls.empty());
    EXPECT_TRUE(warming.calls.empty());
}

// The catalogue model video/v4 lives in the folder video-v5, which is why the two names appear
// side by side here and below.
TEST_F(VideoHolder, downloadsThenOpensByWarmingTheRecogniserOnTheProcessorAndAccelerated)
{
    VideoModel& holder = make();
    EXPECT_EQ(holder.state(), ModelState::missing());
    Running download { holder.download() };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1; }));
    EXPECT_EQ(downloader.calls[0]->model, QStringLiteral("video/v4"));
    downloader.calls[0]->report(0.4);
    ASSERT_TRUE(waitUntil([&] { return holder.state() == ModelState::downloading(0.4); }));
    EXPECT_GT(changes, 0);
    EXPECT_FALSE(holder.switching()) << "moving, with no model to switch from";

    // Set before the download succeeds, as opening follows at once and the loading state could
    // otherwise pass unseen.
    warming.hold();
    downloader.succeed();
    // The download task is done while the warm-up is still held, so it covers getting the files
    // and not opening them.
    ASSERT_TRUE(waitUntil([&] { return download.done() && warming.calls.size() == 1; }));
    EXPECT_EQ(holder.state(), ModelState::loading()) << "on disk, not opened yet";
    EXPECT_EQ(holder.current(), nullptr);
    warming.release();
    ASSERT_TRUE(waitUntil([&] { return holder.current() == &model("video/v4"); }));
    // One opening warms the same folder twice. Both run at userInitiated because no other model is
    // ready meanwhile; compare the utility priority when a release replaces a model in use.
    EXPECT_EQ(warming.calls,
        (std::vector { call("video-v5", TaskPriority::userInitiated), call("video-v5", TaskPriority::userInitiated) }));
    EXPECT_EQ(model("video/v4").phase(), Model::Phase::ready);
    EXPECT_EQ(holder.state(), ModelState::ready());
    EXPECT_EQ(holder.personal(), std::nullopt);
    EXPECT_FALSE(holder.switching());
}

TEST_F(VideoHolder, aRemovalWhileTheModelOpensLeavesTheReaderEmptyAndNothingCurrent)
{
    ModelsHome::makeFolder(inSupport("video-v5"));
    // The model is already on disk, so make() starts opening it; the gate has to be in place
    // first.
    warming.hold();
    VideoModel& holder = make();
    ASSERT_TRUE(waitUntil([&] { return warming.calls.size() == 1; }));
    holder.remove();
    // This first call comes from remove() itself, while the warm-up is still waiting; the second
    // follows when that warm-up ends and its result is no longer wanted.
    EXPECT_EQ(warming.forgotten, 1);
    warming.release();
    ASSERT_TRUE(waitUntil([&] { return !holder.following().moving(); }));
    EXPECT_EQ(warming.calls.size(), 1u) << "not warmed again after the removal";
    EXPECT_EQ(warming.forgotten, 2) << "what it loaded meanwhile is let go";
    EXPECT_EQ(holder.current(), nullptr);
    EXPECT_EQ(holder.state(), ModelState::missing());
    EXPECT_FALSE(QFileInfo::exists(inSupport("video-v5")));
}

TEST_F(VideoHolder, downloadsAChoiceThatChangedDuringTheDownloadToo)
{
    QList<CatalogModel> video = Catalog::builtIn().video;
    // A second model that serves German, so that changing the spoken language changes the routed
    // model.
    video.append(
        CatalogModel { QStringLiteral("video/de"), std::nullopt, std::nullopt, { QStringLiteral("de") }, false });
    home.catalog().store({ Catalog::builtIn().speech, video });
    VideoModel& holder = make();
    Running download { holder.download() };
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 1; }));
    // Changes the choice while video/v4 is still downloading.
    platform::Defaults::standard().set(QStringLiteral("spokenLanguages"), QStringLiteral("de"));
    Routing::settle();
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == 2; }));
    EXPECT_EQ(downloader.calls[1]->model, QStringLiteral("video/de"));
    // The task from the first download() call now also covers the new choice, so it stays open
    // until that model has arrived.
    EXPECT_FALSE(download.done());
    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return download.done() && holder.current() == &model("video/de"); }));
}

// Routing picks a personal release while a catalogue model is current: the
// view stays ready while the release opens at the lower priority.
TEST_F(VideoHolder, startsAtOnceWithTheModelOnDiskAndSwitchesToAPersonalReleaseWhileReady)
{
    ModelsHome::makeFolder(inSupport("video-v5"));
    VideoModel& holder = make();
    ASSERT_TRUE(waitUntil([&] { return holder.current() == &model("video/v4"); })) << "without download()";
    EXPECT_TRUE(downloader.calls.empty());

    // Made before the release is chosen, so that there is nothing to download.
    ModelsHome::makeFolder(personalRelease("rel-1"));
    warming.hold();
    choosePersonal("rel-1");
    // Two warm-ups belong to video-v5, so the third is the first one of rel-1, now held at the
    // gate.
    ASSERT_TRUE(waitUntil([&] { return warming.calls.size() == 3; }));
    EXPECT_EQ(warming.calls.back(), call("rel-1", TaskPriority::utility));
    EXPECT_EQ(holder.state(), ModelState::ready());
    EXPECT_TRUE(holder.switching());
    // The release is named once it is current, not while it is still opening.
    EXPECT_EQ(holder.personal(), std::nullopt);

    warming.release();
    ASSERT_TRUE(waitUntil([&] { return !holder.switching(); }));
    EXPECT_EQ(holder.personal(), QStringLiteral("rel-1"));
    EXPECT_EQ(holder.state(), ModelState::ready());
    EXPECT_TRUE(downloader.calls.empty()) << "the release is on disk";
}

TEST_F(VideoHolder, fallsBackOnlyForAPersonalModelThatDoesNotOpen)
{
    ModelsHome::makeFolder(inSupport("video-v5"));
    // Both models fail alike, so the different outcomes below come from one being a catalogue
    // model and the other a personal release.
    warming.failing = { QStringLiteral("video-v5"), QStringLiteral("rel-1") };
    VideoModel& holder = make();
    ASSERT_TRUE(waitUntil([&] { return model("video/v4").phase() == Model::Phase::failed; }));
    ASSERT_TRUE(waitUntil([&] { return !holder.following().moving(); }));
    // The folder is on disk, yet a model that failed to open shows as missing and not as loading.
    EXPECT_EQ(holder.state(), ModelState::missing());
    EXPECT_EQ(fellBack, 0);
    // One failed opening leaves one record.
    ASSERT_EQ(loadFailures().size(), 1u);
    EXPECT_EQ(
        loadFailures()[0].properties.at(QStringLiteral("error")), TelemetrySink::Value(QStringLiteral("file 259")));

    ModelsHome::makeFolder(personalRelease("rel-1"));
    choosePersonal("rel-1");
    // Reached through the fellBack callback that make() installed; the catalogue model's failure
    // above left the count at 0.
    ASSERT_TRUE(waitUntil([&] { return fellBack == 1; }));
    EXPECT_EQ(holder.personal(), std::nullopt);
}

struct RemoveCase {
    // Becomes the end of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    // Whether the folder of personal releases exists when remove() is called; without it, remove()
    // must work just the same.
    bool personalFolder;
};

// VideoHolder already derives from Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class VideoHolderRemoving : public VideoHolder, public ::testing::WithParamInterface<RemoveCase> { };

TEST_P(VideoHolderRemoving, removesEveryLipReadingModelEmptiesTheCacheAndStops)
{
    ModelsHome::makeFolder(inSupport("video-v5"));
    ModelsHome::makeFolder(inSupport("audio-v3"));
    // A speech model on disk, to show that the removal stops at lip-reading models.
    Model& speech = models(Catalog::builtIn().speech.first(), ModelKind::speech);
    // This release is never chosen, so its removal shows that unused models go too.
    if (GetParam().personalFolder)
        ModelsHome::makeFolder(personalRelease("rel-2"));
    VideoModel& holder = make();
    ASSERT_TRUE(waitUntil([&] { return holder.current() == &model("video/v4"); }));

    holder.remove();
    EXPECT_FALSE(QFileInfo::exists(inSupport("video-v5")));
    EXPECT_FALSE(QFileInfo::exists(VideoReleases::folder()));
    EXPECT_EQ(model("video/v4").phase(), Model::Phase::missing);
    EXPECT_EQ(warming.forgotten, 1);
    EXPECT_EQ(holder.current(), nullptr);
    EXPECT_EQ(holder.state(), ModelState::missing());
    EXPECT_TRUE(speech.isOnDisk()) << "only lip-reading models go";
    EXPECT_TRUE(QFileInfo::exists(inSupport("audio-v3")));
    testing::drainEvents();
    // The two warm-ups are those of the opening before the removal.
    EXPECT_EQ(warming.calls.size(), 2u) << "stopped: nothing is opened again";
}

INSTANTIATE_TEST_SUITE_P(VideoHolder, VideoHolderRemoving,
    ::testing::Values(RemoveCase { "withPersonalReleases", true }, RemoveCase { "withoutPersonalFolder", false }),
    [](const auto& info) { return std::string(info.param.name); });

// The fake storage on a thread of its own, so that a held request blocks
// only that thread while the download's client waits on the main thread.
class StorageOnThread {
public:
    explicit StorageOnThread(QByteArray archive)
    {
        // The thread has to run its event loop before the blocking call below, which waits for
        // that loop to do the work.
        m_thread.start();
        m_anchor.moveToThread(&m_thread);
        // The storage is created on the thread that will serve it. Blocking until then keeps the
        // captured archive alive and has m_storage set before the constructor returns.
        QMetaObject::invokeMethod(
            &m_anchor, [&] { m_storage = std::make_unique<FakeStorage>(std::move(archive)); },
            Qt::BlockingQueuedConnection);
    }
    ~StorageOnThread()
    {
        // A held request blocks the storage's thread, so without this the blocking call below
        // would never return.
        m_storage->release();
        // Destroyed on the thread that created it, as Qt requires of objects that use that
        // thread's events.
        QMetaObject::invokeMethod(
            &m_anchor, [&] { m_storage.reset(); }, Qt::BlockingQueuedConnection);
        // The thread must have ended before its QThread is destroyed; Qt aborts the program
        // otherwise.
        m_thread.quit();
        m_thread.wait();
    }
    StorageOnThread(const StorageOnThread&) = delete;
    StorageOnThread& operator=(const StorageOnThread&) = delete;

    // Calls run on the caller's thread and do not pass through the storage's event loop. That is
    // how release() gets through while a held request blocks that loop.
    FakeStorage* operator->() const { return m_storage.get(); }

private:
    QThread m_thread;
    // Lives on m_thread and gives invokeMethod() a target there.
    QObject m_anchor;
    std::unique_ptr<FakeStorage> m_storage;
};

struct HeldCase {
    const char* name;
    bool partOnDisk; // held at the archive's part, with the unfinished download on disk; else at the probe
};

// The holder over the real registry and downloader, against the fake service
// and storage on loopback.
class VideoHolderDownloading : public ::testing::TestWithParam<HeldCase>, protected testing::Downloads {
protected:
    testing::RecordingTelemetry telemetry;
    // Declared after telemetry, which has to exist when the registry is built with it.
    Models models { Model::Services { bucket, telemetry, clock }, home.routing() };
    Warming warming;
};

// Whether the removal meets the probe or the part, no folder, partial download, failure record or
// further request may remain.
TEST_P(VideoHolderDownloading, aRemovalDuringTheDownloadWinsAndItsEndLeavesNothing)
{
    const QByteArray archive = testing::zip({ ZipEntry::file(QStringLiteral("weights.bin"), QByteArray(4096, 'w')) });
    StorageOnThread storage(archive);
    // The answer is queued many times, because the download asked for again at the end needs the
    // model list as well.
    service.script("/models",
        std::vector(50,
            FakeService::Answer::json(
                200, modelList(QStringLiteral("video/v4"), storage->url().toString(QUrl::FullyEncoded)))));
    // Matches the Range header of the request to hold. Range ends are inclusive, so an archive of
    // 100 bytes is asked for as bytes=0-99, while the probe asks for the first byte alone.
    storage->hold(GetParam().partOnDisk ? "bytes=0-" + QByteArray::number(archive.size() - 1) : "bytes=0-0");
    VideoModel holder(models, warming);
    Model& model = *models.all().at(QStringLiteral("video/v4"));
    const QString folder = model.folder().value();
    const QString partial = folder + QStringLiteral(".partial");
    {
        Running download(holder.download());
        // The request has arrived and is blocked, so the removal is sure to fall inside the
        // download.
        ASSERT_TRUE(waitUntil([&] { return storage->held() == 1; }));
        EXPECT_EQ(QFileInfo::exists(partial), GetParam().partOnDisk);
        holder.remove();
        // Already true while the request is held: the view does not wait for the download to wind
        // down.
        EXPECT_EQ(holder.state(), ModelState::missing());
        storage->release();
        // Three things end separately: the task the caller waits for, the model's own download,
        // and the follower.
        ASSERT_TRUE(waitUntil([&] { return download.done() && !model.hasDownload() && !holder.following().moving(); }));
    }
    testing::drainEvents();
    // Taken once everything is at rest; the same count after another round of events proves that
    // no new request was made.
    const int received = storage->received();
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_FALSE(QFileInfo::exists(partial));
    EXPECT_EQ(model.phase(), Model::Phase::missing);
    EXPECT_EQ(holder.state(), ModelState::missing());
    EXPECT_EQ(holder.current(), nullptr);
    EXPECT_TRUE(warming.calls.empty()) << "nothing was opened";
    // A download ended by a removal is not reported as a failure.
    for (const auto& record : telemetry.records())
        EXPECT_NE(record.name, QStringLiteral("model download failed"));
    testing::drainEvents();
    EXPECT_FALSE(model.hasDownload()) << "the follower does not download it again";
    EXPECT_EQ(storage->received(), received);

    // Asked for again, it downloads and opens.
    Running again(holder.download());
    // The removal is not final: an explicit download() sets the holder going again.
    ASSERT_TRUE(waitUntil([&] { return holder.current() == &model; }));
    EXPECT_TRUE(QFileInfo::exists(folder));
}

INSTANTIATE_TEST_SUITE_P(VideoHolder, VideoHolderDownloading,
    ::testing::Values(HeldCase { "heldAtTheProbe", false }, HeldCase { "heldAtThePart", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(VideoHolder, listsThePersonalReleasesByNameWithoutUnfinishedOrHiddenOnes)
{
    EXPECT_EQ(VideoReleases::folder(), ModelsHome::support() + QStringLiteral("/personal-video"));
    EXPECT_TRUE(VideoReleases::releases().isEmpty()) << "no folder";
    // Created out of order, so the sorted result below does not come from the order of creation.
    for (const char* name : { "r1", "r2.partial", ".hidden", "r0" })
        ModelsHome::makeFolder(personalRelease(name));
    EXPECT_EQ(VideoReleases::releases(), (QStringList { personalRelease("r0"), personalRelease("r1") }));
}

} // namespace
} // namespace veltrin
