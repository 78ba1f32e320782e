/*
 * Checks how a follower moves to the model that routing chooses: download if needed, open through
 * the `read` hook, make it current, then clean up. The real registry and routing run over a
 * scripted downloader, which holds each call until the test ends it, so a test can act in the
 * middle of a move. The languages in the defaults steer the choice: "de" leads to audio/v3 and
 * "ja" to audio/nemotron-v1, but a change takes effect only once the routing signal is posted.
 * Moves and sweeps run asynchronously, so the tests wait for a result or for a marker sweep before
 * they assert.
 */
#include "models/Following.hpp"
#include "models/Leftovers.hpp"
#include "models/Routing.hpp"
#include "models/tests/ModelsHome.hpp"
#include "models/tests/ScriptedDownloader.hpp"

#include "catalog/Catalog.hpp"
#include "models/PersonalReleases.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/RecordingTelemetry.hpp"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

namespace veltrin {
namespace {

// Stands in for opening a model. The id is recorded before the failure, so `opened` counts
// attempts and not successes. The co_return makes this a coroutine, so the exception ends up in
// the task and not with whoever calls the function.
QCoro::Task<> opening(std::vector<QString>* opened, const std::set<QString>* failing, Model& model)
{
    opened->push_back(model.id());
    if (failing->count(model.id()))
        throw std::runtime_error("the model does not open");
    co_return;
}

QString inSupport(const char* name)
{
    return testing::ModelsHome::support() + QLatin1Char('/') + QString::fromLatin1(name);
}

// A follower that has been made but not started, with "de" picked. Each test calls start() itself,
// after it has laid out the folders it needs.
class Follower : public ::testing::Test {
protected:
    Follower()
    {
        // Set before the follower is made, so that its first choice is already the one for German.
        platform::Defaults::standard().set(QStringLiteral("spokenLanguages"), QStringLiteral("de"));
        follower = std::make_unique<Following>(ModelKind::speech, models);
        follower->read = [this](Model& model) { return opening(&opened, &failing, model); };
    }

    ~Follower() override
    {
        // Every task of the follower ends before it goes.
        EXPECT_TRUE(testing::waitUntil([&] { return !follower->moving(); }));
        testing::drainEvents();
    }

    static void route(const char* languages)
    {
        // The order matters: followers read the defaults when the signal reaches them, so the new
        // value must be there first.
        platform::Defaults::standard().set(QStringLiteral("spokenLanguages"), QString::fromLatin1(languages));
        Routing::settle();
    }

    // Finds an entry that the registry already holds; at() throws for an id it has not met.
    [[nodiscard]] Model& model(const char* id) { return *models.all().at(QString::fromLatin1(id)); }

    // Waits until a sweep posted now has run: sweeps run one after another.
    static void sweepsRan()
    {
        const QString marker = inSupport("marker-1");
        testing::ModelsHome::makeFolder(marker);
        // Nothing is named to be kept in the "marker" family, so the folder's disappearance shows
        // that the sweeps queued before this one are done.
        Leftovers::sweep(QStringLiteral("marker"), {}, {}, std::nullopt);
        EXPECT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(marker); }));
    }

    testing::ModelsHome home;
    testing::ScriptedDownloader downloader;
    testing::RecordingTelemetry telemetry;
    testing::FakeClock clock;
    // Declared after the services and the home that it refers to, so that it is destroyed before
    // them.
    Models models { Model::Services { downloader, telemetry, clock }, home.routing() };
    // The hook refers to `opened` and `failing`, which are declared later and so are destroyed
    // before the follower. That is why the destructor has to wait for the move to end.
    std::unique_ptr<Following> follower;
    std::vector<QString> opened;
    std::set<QString> failing;
};

TEST_F(Follower, neverStartedItOnlyReroutesAndClearsWhatRoutingDoesNotKeep)
{
    testing::ModelsHome::makeFolder(inSupport("nemotron-v1"));
    testing::ModelsHome::makeFolder(inSupport("audio-v2"));
    EXPECT_EQ(follower->chosen()->id(), QStringLiteral("audio/v3"));
    route("ja");
    // The change arrives through a notification, so the choice is waited for and not read at once.
    ASSERT_TRUE(testing::waitUntil([&] { return follower->chosen()->id() == QStringLiteral("audio/nemotron-v1"); }));
    route("de");
    ASSERT_TRUE(testing::waitUntil([&] { return !QFileInfo::exists(inSupport("nemotron-v1")); }));
    // The entry's state must follow its folder: once that is removed, the model may not count as
    // present.
    EXPECT_EQ(model("audio/nemotron-v1").phase(), Model::Phase::missing);
    // Proves an absence: without the wait, audio-v2 could still be there just because a sweep had
    // not run yet.
    sweepsRan();
    EXPECT_TRUE(QFileInfo::exists(inSupport("audio-v2"))) << "no sweep while nothing is current";
    EXPECT_TRUE(downloader.calls.empty());
    EXPECT_FALSE(follower->moving());
    EXPECT_TRUE(opened.empty());
}

// Tasks begin on a later turn: a follower and a registry that go before
// then (the application quit right after starting) leave nothing to run.
TEST(FollowerGone, aMoveOrDownloadAskedForJustBeforeTheirOwnersGoDoesNothing)
{
    const testing::ModelsHome home;
    testing::ScriptedDownloader downloader;
    testing::RecordingTelemetry telemetry;
    testing::FakeClock clock;
    auto models = std::make_unique<Models>(Model::Services { downloader, telemetry, clock }, home.routing());
    auto follower = std::make_unique<Following>(ModelKind::speech, *models);
    follower->start();
    // The task is held past its owners on purpose, so that it still exists when the events are
    // drained.
    QCoro::Task<> download = follower->download();
    // The follower goes first, since it was made over the registry.
    follower.reset();
    models.reset();
    testing::drainEvents();
    EXPECT_TRUE(downloader.calls.empty());
}

TEST_F(Follower, aRoutingChangeDuringADownloadCancelsItAndOpensTheNewChoice)
{
    follower->start();
    EXPECT_TRUE(follower->moving());
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    EXPECT_EQ(downloader.calls[0]->model, QStringLiteral("audio/v3"));
    // The first download is still open here, so the change has to cancel it instead of waiting for
    // its end.
    route("ja");
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 2; }));
    // A cancelled download leaves the model missing, not failed: nothing went wrong with it.
    EXPECT_EQ(model("audio/v3").phase(), Model::Phase::missing);
    EXPECT_EQ(downloader.calls[1]->model, QStringLiteral("audio/nemotron-v1"));
    downloader.succeed();
    ASSERT_TRUE(testing::waitUntil([&] { return !follower->moving(); }));
    // audio/v3 was never opened; the move went from the cancelled download to the new choice.
    EXPECT_EQ(opened, std::vector<QString> { QStringLiteral("audio/nemotron-v1") });
    EXPECT_EQ(follower->current(), &model("audio/nemotron-v1"));
}

TEST_F(Follower, startingWhenTheChoiceIsCurrentMovesNothingButCleansUp)
{
    testing::ModelsHome::makeFolder(inSupport("audio-v3"));
    follower->start();
    ASSERT_TRUE(testing::waitUntil([&] { return follower->current() && !follower->moving(); }));
    // Made after the move, so that the first start's clean-up cannot have dealt with it.
    testing::ModelsHome::makeFolder(inSupport("nemotron-v1"));
    Model& nemotron = models(Catalog::builtIn().speech[1], ModelKind::speech);
    // The registry learns of the folder through this call; the model then counts as on disk
    // without any transfer.
    auto found = nemotron.download(); // finds its folder on disk
    ASSERT_TRUE(testing::waitUntil([&] { return found.isReady(); }));
    ASSERT_TRUE(nemotron.isOnDisk());
    EXPECT_TRUE(downloader.calls.empty());
    follower->start();
    // The current model is the choice already, so no move begins, yet the clean-up that follows
    // removes the other model.
    EXPECT_FALSE(follower->moving());
    ASSERT_TRUE(testing::waitUntil([&] { return !nemotron.isOnDisk(); }));
    // The second start did not open the current model again.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(Follower, aPersonalReleaseThatDoesNotOpenFallsBackToTheCatalogue)
{
    testing::ModelsHome::makeFolder(inSupport("audio-v3"));
    testing::ModelsHome::makeFolder(PersonalReleases::folder() + QStringLiteral("/rel-1"));
    // Chooses the release, which stands ahead of the catalogue's entries among the candidates.
    platform::Defaults::standard().set(QStringLiteral("audioModel"), QStringLiteral("rel-1"));
    failing.insert(QStringLiteral("rel-1"));
    std::vector<QString> fellBack;
    // The follower only reports the failure. Dropping the chosen release and signalling the change
    // is the owner's part, and it is what makes the catalogue's model the new choice.
    follower->fellBack = [&](Model& model) {
        fellBack.push_back(model.id());
        platform::Defaults::standard().remove(QStringLiteral("audioModel"));
        Routing::settle();
    };
    follower->start();
    ASSERT_TRUE(testing::waitUntil([&] { return follower->current() != nullptr; }));
    EXPECT_EQ(fellBack, std::vector<QString> { QStringLiteral("rel-1") });
    EXPECT_EQ(opened, (std::vector<QString> { QStringLiteral("rel-1"), QStringLiteral("audio/v3") }));
    EXPECT_EQ(follower->current()->id(), QStringLiteral("audio/v3"));
    // A release that does not open is left on disk; falling back does not delete it.
    EXPECT_TRUE(QFileInfo::exists(PersonalReleases::folder() + QStringLiteral("/rel-1")));
}

TEST_F(Follower, stoppedWhileAReleaseOpensItDownloadsNothingAfterTheOpenFails)
{
    // The owner removes the models while the release opens: the follower is
    // stopped, the routing goes back to the catalogue and the open fails.
    testing::ModelsHome::makeFolder(PersonalReleases::folder() + QStringLiteral("/rel-1"));
    platform::Defaults::standard().set(QStringLiteral("audioModel"), QStringLiteral("rel-1"));
    // Replaces the fixture's hook, to stop the follower from inside the open. The signal goes out
    // while the move is still under way, and the failure comes a turn later, when the follower
    // might be tempted to go on to the new choice.
    follower->read = [this](Model& model) -> QCoro::Task<> {
        opened.push_back(model.id());
        follower->stop();
        platform::Defaults::standard().remove(QStringLiteral("audioModel"));
        Routing::settle();
        co_await platform::resumeOn(platform::MainQueue::shared()); // after the routing's change
        throw std::runtime_error("the release was removed while it opened");
    };
    follower->start();
    ASSERT_TRUE(testing::waitUntil([&] { return !opened.empty() && !follower->moving(); }))
        << downloader.calls.size() << " downloads";
    EXPECT_EQ(opened, std::vector<QString> { QStringLiteral("rel-1") });
    EXPECT_TRUE(downloader.calls.empty()) << "a stopped follower downloaded the catalogue's model";
    // Nothing was current before and the open failed, so there is still no model.
    EXPECT_EQ(follower->current(), nullptr);
}

TEST_F(Follower, aFallBackThatKeepsTheRoutingEndsTheMoveWithTheModelBefore)
{
    testing::ModelsHome::makeFolder(inSupport("audio-v3"));
    failing.insert(QStringLiteral("audio/v3"));
    int fellBack = 0;
    // Leaves the routing alone, in contrast to the fall-back above: the choice remains the model
    // that has just failed.
    follower->fellBack = [&](Model&) { ++fellBack; };
    follower->start();
    ASSERT_TRUE(testing::waitUntil([&] { return fellBack == 1 && !follower->moving(); }));
    // There was no model before this move, so ending with the one before means none.
    EXPECT_EQ(follower->current(), nullptr);
    // One attempt only: trying the unchanged choice again would fail in the same way without end.
    EXPECT_EQ(opened.size(), 1u);
}

TEST_F(Follower, aFailedDownloadEndsTheMoveWithoutASweep)
{
    testing::ModelsHome::makeFolder(inSupport("audio-v2"));
    follower->start();
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    downloader.fail(std::make_exception_ptr(std::runtime_error("no storage")));
    ASSERT_TRUE(testing::waitUntil([&] { return !follower->moving(); }));
    // With no move under way there is nothing to wait for, so the task is ready as soon as it is
    // asked for.
    auto settled = follower->settled();
    EXPECT_TRUE(settled.isReady());
    EXPECT_EQ(model("audio/v3").phase(), Model::Phase::failed);
    EXPECT_TRUE(opened.empty());
    sweepsRan();
    // The older model stays: a sweep runs once a model is current, and after a failed download
    // none is.
    EXPECT_TRUE(QFileInfo::exists(inSupport("audio-v2")));
}

TEST_F(Follower, theSweepKeepsTheFirstCatalogueFolderOfEachFamily)
{
    // Older versions, an unfinished download and a name in another case, all of families that the
    // speech follower sweeps; audio-v3 is the choice, and format-v1 belongs to none of these
    // families.
    for (const char* name : { "audio-v2", "audio-v2.partial", "Audio-v1", "audio-v3", "nemotron-v0", "format-v1" })
        testing::ModelsHome::makeFolder(inSupport(name));
    follower->start();
    ASSERT_TRUE(testing::waitUntil([&] { return follower->current() && !follower->moving(); }));
    sweepsRan();
    for (const char* gone : { "audio-v2", "audio-v2.partial", "Audio-v1", "nemotron-v0" })
        EXPECT_FALSE(QFileInfo::exists(inSupport(gone))) << gone;
    for (const char* kept : { "audio-v3", "format-v1" })
        EXPECT_TRUE(QFileInfo::exists(inSupport(kept))) << kept;

    // The streaming model's registry entry is missing now; folders of its
    // family that appear later are swept down to its own.
    for (const char* name : { "nemotron-v1", "nemotron-v1.partial", "nemotron-v0" })
        testing::ModelsHome::makeFolder(inSupport(name));
    // The language is the same as before; the signal alone is enough to start another clean-up.
    route("de");
    testing::drainEvents(); // the notification, then the clean-up it starts
    sweepsRan();
    EXPECT_FALSE(QFileInfo::exists(inSupport("nemotron-v0")));
    EXPECT_TRUE(QFileInfo::exists(inSupport("nemotron-v1")));
    // The unfinished download of the kept version is spared with it, while audio-v2.partial above
    // went with its own version.
    EXPECT_TRUE(QFileInfo::exists(inSupport("nemotron-v1.partial")));
}

TEST_F(Follower, foldersInUseSpanBothKindsThePersonalReleasesAndTheSpeakerModel)
{
    testing::ModelsHome::makeFolder(PersonalReleases::folder() + QStringLiteral("/rel-1"));
    testing::ModelsHome::makeFolder(inSupport("diarize-v1"));
    // The order is part of the check, and so are the repeats: the same folder may be listed more
    // than once, which does no harm to a list of what to keep.
    EXPECT_EQ(follower->inUse(),
        (QStringList { inSupport("audio-v3"), inSupport("audio-v3"), inSupport("video-v5"), inSupport("video-v5"),
            PersonalReleases::folder() + QStringLiteral("/rel-1"), inSupport("diarize-v1") }));
    EXPECT_EQ(Following::families(ModelKind::video), QStringList { QStringLiteral("video") });
}

} // namespace
} // namespace veltrin
