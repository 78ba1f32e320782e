/*
 * Drives PersonalModel through its refreshes and its release work with the service's answers held
 * back until a test gives them. Fetches suspends each request for the model list, so a test
 * decides when it ends, in which order and whether it fails. PersonalRefresh builds the account,
 * holders and settings around it with readers that never open, and PersonalReleaseReaders adds
 * small ones that do, so downloads and moves between releases can run to their end. Both fixtures
 * finish pending work before their members go, because suspended coroutines still refer to them.
 */
#include "personal/PersonalModel.hpp"

#include "lipreading/VideoModel.hpp"
#include "lipreading/VideoReader.hpp"
#include "models/PersonalReleases.hpp"
#include "models/Routing.hpp"
#include "models/tests/ModelsHome.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Paths.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "service/Account.hpp"
#include "service/tests/AccountTesting.hpp"
#include "speech/AudioModel.hpp"
#include "speech/Nemotron.hpp"
#include "speech/tests/HolderTesting.hpp"
#include "speech/tests/NemotronFolder.hpp"
#include "tests/support/FakeService.hpp"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace veltrin;
using namespace veltrin::testing;
using namespace std::chrono_literals;
namespace Schemas = veltrin::Components::Schemas;

namespace {

using Verb = RecordingTelemetry::Verb;
using TrainingStatus = Schemas::Personal::StatusPayloadValue1;
using ReleaseStatus = Schemas::PersonalModel::StatusPayloadValue1;

// The lip-reading reader of a run that never reads a take.
class IdleReader final : public VideoReader {
public:
    QCoro::Task<bool> warm(QString, platform::TaskPriority) override { co_return true; }
    void forget() override { }
};

// Builds the service's whole answer. Leaving out `training` or `release` means the service has
// none for this account; a release comes without a report, which theOfferNeedsEveryReasonInTurn
// adds itself.
Schemas::Models answer(std::optional<Schemas::Personal> training, std::optional<QString> release = std::nullopt)
{
    std::optional<Schemas::PersonalModel> personalized;
    if (release)
        personalized = Schemas::PersonalModel { *release, { ReleaseStatus::completed, u"completed"_qs }, 100 };
    return {
        { { u"audio/v3"_qs, u"https://models.test/a"_qs }, std::nullopt, personalized },
        { { u"video/v1"_qs, u"https://models.test/v"_qs } },
        { u"format/v1"_qs, u"https://models.test/f"_qs },
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::move(training),
    };
}

// `progress` is in percent: 45 shows up as the stage's fraction 0.45.
Schemas::Personal training(qint64 progress)
{
    return { { TrainingStatus::training, u"training"_qs }, progress, { 0, 300 } };
}

// The service's model list as the test answers it, one call at a time.
struct Fetches {
    // Shared between the waiting coroutine and the test, which fills in the answer from outside.
    struct Call {
        platform::Continuation<> gate;
        std::optional<Schemas::Models> answer; // none: the service fails
        // Keeps the fixture's destructor from resuming a gate a second time.
        bool answered = false;
    };

    // The returned function records the call, then suspends until answer() opens its gate. After
    // the await the coroutine uses only `call`, held in its own frame, so neither the list growing
    // nor the lambda going away affects it.
    PersonalModel::FetchModels fetch()
    {
        return [this]() -> QCoro::Task<Schemas::Models> {
            auto call = std::make_shared<Call>();
            calls.push_back(call);
            platform::Continuation<> gate = call->gate;
            co_await gate;
            if (!call->answer)
                throw std::runtime_error("the service is unreachable");
            co_return *call->answer;
        };
    }
    // The answer is stored before the gate opens, since resuming may run the coroutine straight
    // away. Calls may be answered in any order; an index nobody asked for throws from at().
    void answer(std::size_t index, std::optional<Schemas::Models> models)
    {
        calls.at(index)->answer = std::move(models);
        calls.at(index)->answered = true;
        calls.at(index)->gate.resume();
    }

    std::vector<std::shared_ptr<Call>> calls;
};

// Readers that never open: no test of refreshes reads a take.
AudioRecognition::Build noReaders()
{
    return [](const QString&, platform::ComputeUnits, Engine, const QString&) { return nullptr; };
}

// Everything PersonalModel needs, with one account signed in. Members are built in the order they
// are declared and several use earlier ones, so their order matters.
class PersonalRefresh : public ::testing::Test, protected HolderRegistry {
protected:
    explicit PersonalRefresh(AudioRecognition::Build build = noReaders())
        : build(std::move(build))
    {
    }
    // Ends the calls a test left open, as failures because they have no answer, and lets the
    // resumed coroutines finish while the members they use still exist.
    ~PersonalRefresh() override
    {
        for (const auto& call : fetches.calls) {
            if (!std::exchange(call->answered, true))
                call->gate.resume();
        }
        drainEvents();
    }

    // Writes the account as stored JSON, the form in which Account finds it when it is
    // constructed.
    static void signIn(const QString& userId)
    {
        platform::Defaults::standard().set(u"account"_qs, QStringLiteral("{\"userId\":\"%1\"}").arg(userId).toUtf8());
    }

    // The standard retry policy with its waits removed, so a failing request doesn't slow the
    // tests down.
    static Retry quickRetry()
    {
        Retry retry = Retry::standard();
        retry.sleep = [](Retry::Duration, std::stop_token) -> QCoro::Task<> { co_return; };
        return retry;
    }

    // Runs while `account` is being initialised, so the credentials, service and transport it
    // reads must be declared above that member.
    Account::Services accountServices()
    {
        return { credentials, Client(service.url(), credentials, quickRetry(), transport, APILog::none()),
            &platform::Defaults::standard(), u"veltrin"_qs, [](QUrl) -> QCoro::Task<bool> { co_return true; }, [] {},
            [](const APIError&) {} };
    }

    // Each call gives a new PersonalModel over the same settings and holders. Destroying one and
    // making another therefore stands for a relaunch of the app.
    std::unique_ptr<PersonalModel> make()
    {
        return std::make_unique<PersonalModel>(PersonalModel::Services { account, audioModel, videoModel, models,
            downloader, home.catalog(), telemetry, platform::Defaults::standard(), clock, fetches.fetch() });
    }

    // Runs a refresh, answering its call with `models`.
    void refreshed(PersonalModel& personal, bool ifNeeded, std::optional<Schemas::Models> models)
    {
        // The list only grows, so its old size is the index of the call this refresh is about to
        // make.
        const std::size_t before = fetches.calls.size();
        Running running(personal.refresh(ifNeeded));
        // The refresh must reach the service without waiting first, as nothing runs the event loop
        // in between. A refresh that `ifNeeded` holds back makes no call and fails here; tests of
        // that case use finish() instead.
        ASSERT_EQ(fetches.calls.size(), before + 1);
        fetches.answer(before, std::move(models));
        ASSERT_TRUE(waitUntil([&] { return running.done(); }));
    }

    std::size_t events(const QString& name) const
    {
        std::size_t count = 0;
        for (const auto& record : telemetry.records())
            count += record.verb == Verb::event && record.name == name;
        return count;
    }

    FakeService service;
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
    std::shared_ptr<Credentials> credentials = Credentials::make(
        service.url(), store, quickRetry(), transport, APILog::none(), &QDateTime::currentMSecsSinceEpoch);
    // The comma expression runs signIn() during member initialisation and yields true. Moved below
    // `account`, it would come too late and the tests would start signed out.
    bool signedIn = (signIn(u"u-1"_qs), true); // before the account reads its stored copy
    Account account { accountServices(), telemetry };
    // Handed to both the recognition and the audio model below, so it has to be initialised before
    // them.
    AudioRecognition::Build build;
    AudioRecognition audio { platform::Defaults::standard(), home.routing(), build };
    AudioModel audioModel { audio, models, build };
    IdleReader reader;
    VideoModel videoModel { models, reader };
    Fetches fetches;
};

TEST_F(PersonalRefresh, nobodySignedInAsksNothing)
{
    // Signing out before PersonalModel exists shows that a fresh one asks nothing without an
    // account.
    account.signOut();
    auto personal = make();
    finish(personal->refresh(false));
    EXPECT_TRUE(fetches.calls.empty());
    EXPECT_FALSE(personal->stage());
    EXPECT_FALSE(personal->canOffer());
}

// One account only: a second one over the same credentials would compete
// for their token stream.
TEST_F(PersonalRefresh, signingOutHidesTheModelAtOnce)
{
    auto personal = make();
    refreshed(*personal, false, answer(training(45), u"r1"_qs));
    EXPECT_EQ(personal->stage(), PersonalModel::Stage(PersonalStage::Training { 0.45 }));
    ASSERT_TRUE(personal->remote());
    int changes = 0;
    // Connected after the first refresh, so only the sign-out is counted.
    QObject::connect(personal.get(), &PersonalModel::stageChanged, [&] { ++changes; });
    account.signOut();
    EXPECT_FALSE(personal->stage());
    EXPECT_FALSE(personal->remote());
    // Stage and release disappear together, with a single stage signal.
    EXPECT_EQ(changes, 1);
    const std::size_t asked = fetches.calls.size();
    finish(personal->refresh(false));
    // A refresh after signing out ends without another call.
    EXPECT_EQ(fetches.calls.size(), asked);
}

TEST_F(PersonalRefresh, onlyTheNewestAnswerIsApplied)
{
    auto personal = make();
    Running first(personal->refresh(false));
    Running second(personal->refresh(false));
    // A second refresh doesn't wait for the first or join it; both requests are open at once.
    ASSERT_EQ(fetches.calls.size(), 2u);
    fetches.answer(1, answer(training(20)));
    ASSERT_TRUE(waitUntil([&] { return second.done(); }));
    // The older request ends last with 90 percent and is dropped. Applying answers as they arrive
    // would leave 0.9 in place of 0.2.
    fetches.answer(0, answer(training(90)));
    ASSERT_TRUE(waitUntil([&] { return first.done(); }));
    EXPECT_EQ(personal->stage(), PersonalModel::Stage(PersonalStage::Training { 0.2 }));
}

TEST_F(PersonalRefresh, asksAtMostOnceAMinuteAfterASuccess)
{
    auto personal = make();
    refreshed(*personal, true, answer(training(10)));
    // 59 seconds after the success a refresh still asks nothing; one second later, at a full
    // minute, it asks again.
    clock.advance(59s);
    finish(personal->refresh(true));
    EXPECT_EQ(fetches.calls.size(), 1u);
    clock.advance(1s);
    refreshed(*personal, true, std::nullopt);
    // The clock hasn't moved since the failed request, yet this refresh asks at once: only a
    // success starts the minute's wait.
    refreshed(*personal, true, answer(training(30)));
    EXPECT_EQ(personal->stage(), PersonalModel::Stage(PersonalStage::Training { 0.3 }));
}

TEST_F(PersonalRefresh, aFailingServiceChangesNothingAndSendsNothing)
{
    auto personal = make();
    refreshed(*personal, false, answer(training(45), u"r1"_qs));
    const std::size_t records = telemetry.records().size();
    refreshed(*personal, false, std::nullopt);
    EXPECT_EQ(personal->stage(), PersonalModel::Stage(PersonalStage::Training { 0.45 }));
    ASSERT_TRUE(personal->remote());
    // The last good answer stays in place, the release as well as the stage.
    EXPECT_EQ(personal->remote()->id, u"r1"_qs);
    EXPECT_EQ(telemetry.records().size(), records);
}

TEST_F(PersonalRefresh, theStageEventGoesOnceAcrossARelaunch)
{
    {
        // The inner scope destroys the first model before the next one is made. Three refreshes
        // over two instances give one event, so what was already sent has to outlive the instance.
        auto personal = make();
        refreshed(*personal, false, answer(training(45)));
        refreshed(*personal, false, answer(training(50)));
    }
    auto relaunched = make();
    refreshed(*relaunched, false, answer(training(60)));
    EXPECT_EQ(events(u"personal_model_stage"_qs), 1u);
}

TEST_F(PersonalRefresh, theRowReadsHowFarTheStageIs)
{
    auto personal = make();
    EXPECT_FALSE(personal->hasFraction());
    refreshed(*personal, false,
        answer(Schemas::Personal { { TrainingStatus::collecting, u"collecting"_qs }, 0, { 120, 300 } }, u"r1"_qs));
    // While collecting, the fraction is the share of material gathered, 120 / 300 = 0.4, and not
    // the progress, which is 0 here.
    EXPECT_DOUBLE_EQ(personal->fraction(), 0.4);
    EXPECT_EQ(personal->collected(), 120);
    EXPECT_EQ(personal->required(), 300);
    EXPECT_FALSE(personal->hasReport()) << "the release came without a report";
    EXPECT_EQ(personal->fewer(), 0);
    refreshed(*personal, false, answer(training(45)));
    EXPECT_DOUBLE_EQ(personal->fraction(), 0.45);
    // While training, the fraction comes from the progress instead and the collected amount reads
    // 0.
    EXPECT_EQ(personal->collected(), 0);
    refreshed(*personal, false, answer(Schemas::Personal { { TrainingStatus::failed, u"failed"_qs }, 0, { 0, 0 } }));
    // A failed training has no fraction at all, as before the first answer.
    EXPECT_FALSE(personal->hasFraction());
}

// Each parameter is a release id that can't serve as a folder name.
class UnsafeReleaseId : public PersonalRefresh, public ::testing::WithParamInterface<QString> { };

TEST_P(UnsafeReleaseId, countsAsNoRelease)
{
    auto personal = make();
    refreshed(*personal, false, answer(training(45), GetParam()));
    // Only the release is refused. Without this check the id would become part of a path under the
    // releases folder.
    EXPECT_FALSE(personal->remote());
    refreshed(*personal, false, answer(training(45), GetParam()));
    std::size_t logged = 0;
    for (const auto& record : telemetry.records())
        logged += record.verb == Verb::log && record.name == u"personal release id refused"_qs;
    // The same bad id arrived in two refreshes but is logged once.
    EXPECT_EQ(logged, 1u);
}

// Covers a path that climbs out, an empty id, dots, a separator, a hidden name, the ".partial"
// ending and an embedded null character. The UTF-16 literal carries its length, so that last id
// keeps all three characters.
INSTANTIATE_TEST_SUITE_P(Table, UnsafeReleaseId,
    ::testing::Values(u"../x"_qs, QString(), u"."_qs, u"a/b"_qs, u".hidden"_qs, u"r.partial"_qs, QString(u"r\0x"_qs)));

} // namespace

namespace {

using PersonalReleaseWork = PersonalRefresh;

TEST_F(PersonalReleaseWork, nothingIsPreparedBeforeDownload)
{
    auto personal = make();
    // A plain refresh only learns of the release. Neither a model entry nor a download may come of
    // it until download() is called.
    refreshed(*personal, false, answer(training(45), u"r1"_qs));
    drainEvents();
    EXPECT_EQ(models.all().count(u"r1"_qs), 0u);
    EXPECT_TRUE(downloader.calls.empty());
}

TEST_F(PersonalReleaseWork, aWithdrawnLipReadingReleaseIsNoLongerRouted)
{
    platform::Defaults::standard().set(u"videoModel"_qs, u"v1"_qs);
    auto personal = make();
    Running download(personal->download());
    ASSERT_EQ(fetches.calls.size(), 1u);
    // The answer lists no personal lip-reading release, so the stored choice "v1" has nothing
    // behind it and is removed.
    fetches.answer(0, answer(training(45)));
    EXPECT_TRUE(waitUntil([&] { return !platform::Defaults::standard().contains(u"videoModel"_qs); }));
}

TEST_F(PersonalReleaseWork, choosingPersonalWithNothingReadyDoesNothing)
{
    auto personal = make();
    refreshed(*personal, false, answer(training(45), u"r1"_qs));
    // The service has announced r1, but it isn't on disk. The choice ends without an event, a
    // stored setting or a switch in progress.
    finish(personal->choose(AudioChoice::personal));
    EXPECT_EQ(events(u"personal_model_chosen"_qs), 0u);
    EXPECT_FALSE(platform::Defaults::standard().contains(u"audioModel"_qs));
    EXPECT_FALSE(personal->switching());
}

TEST_F(PersonalReleaseWork, theFallBacksClearTheirChoice)
{
    platform::Defaults& defaults = platform::Defaults::standard();
    defaults.set(u"audioModel"_qs, u"r1"_qs);
    defaults.set(u"videoModel"_qs, u"v1"_qs);
    auto personal = make();
    int failures = 0;
    QObject::connect(personal.get(), &PersonalModel::failureChanged, [&] { ++failures; });

    // Falling back in lip reading clears its setting silently; the failure sentence belongs to the
    // speech model alone.
    videoModel.fellBack();
    EXPECT_FALSE(defaults.contains(u"videoModel"_qs));
    EXPECT_FALSE(personal->failure());

    audioModel.fellBack();
    EXPECT_FALSE(defaults.contains(u"audioModel"_qs));
    EXPECT_EQ(personal->failure(), PersonalModel::fellBackSentence.toString());
    // One signal over both fall-backs, which shows that the lip-reading one raised none.
    EXPECT_EQ(failures, 1);
    const auto set = telemetry.last(Verb::set);
    ASSERT_TRUE(set);
    EXPECT_EQ(set->changes.at(u"audio_model"_qs), TelemetrySink::Value("default"));

    // With PersonalModel gone the fall-back must still clear the setting, or the next start would
    // route to the release that failed.
    personal.reset();
    defaults.set(u"audioModel"_qs, u"r1"_qs);
    audioModel.fellBack();
    EXPECT_FALSE(defaults.contains(u"audioModel"_qs));
}

} // namespace

namespace {

// Release work over readers that really open: a release folder that exists
// opens the tiny streaming reader, any other does not build.
class PersonalReleaseReaders : public PersonalRefresh {
protected:
    PersonalReleaseReaders()
        : PersonalRefresh(tinyReaders())
    {
    }
    // Runs before the base destructor and the members' own, so the audio model can still finish
    // its work here.
    ~PersonalReleaseReaders() override
    {
        // A download the follower starts meanwhile (back to the default model) ends too.
        EXPECT_TRUE(waitUntil([&] {
            // Checked on each poll because a download can start while waiting; the guard keeps one
            // that has ended from being ended twice.
            if (!downloader.calls.empty() && !downloader.calls.back()->ended)
                downloader.succeed();
            return !audioModel.isBusy();
        }));
        finish(audioModel.settled());
        // Work in the pool can post events, and events can start more work in the pool, so the
        // pair is repeated instead of run once.
        for (int round = 0; round < 3; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            drainEvents();
        }
    }

    // Writes one small reader folder that serves any release. The builder shares ownership of the
    // temporary folder, so it stays on disk while a copy of the builder exists.
    static AudioRecognition::Build tinyReaders()
    {
        auto tiny = std::make_shared<QTemporaryDir>();
        NemotronFolder folder;
        folder.prompts = R"({"auto": 5})";
        folder.write(tiny->filePath(u"reader"_qs));
        return [tiny](const QString& release, platform::ComputeUnits units, Engine, const QString& name) {
            // The release's own path is only checked for being a folder; the files that open come
            // from the small reader. Tests can therefore use empty folders as releases.
            if (!QFileInfo(release).isDir())
                throw std::runtime_error("the release is not on disk");
            return std::unique_ptr<Reader>(std::make_unique<Nemotron>(tiny->filePath(u"reader"_qs), name, units));
        };
    }

    // Lets release work begin: download() refreshes, the service answers
    // with the finished release `id`.
    void allowWork(PersonalModel& personal, const QString& id)
    {
        // Counted from the present size, since earlier refreshes may have left calls in the list.
        const std::size_t before = fetches.calls.size();
        Running download(personal.download());
        ASSERT_EQ(fetches.calls.size(), before + 1);
        fetches.answer(before, answer(ready(), id));
        ASSERT_TRUE(waitUntil([&] { return download.done(); }));
    }

    // The speech holder follows routing, as job B starts it: the chosen
    // release, or the default model once its download ends.
    void follow()
    {
        Running following(audioModel.download());
        ASSERT_TRUE(waitUntil([&] {
            // The download may begin some turns of the event loop later, or not at all if a chosen
            // release is on disk, so each poll looks for one to end.
            if (!downloader.calls.empty() && !downloader.calls.back()->ended)
                downloader.succeed();
            return following.done() && audioModel.state() == ModelState::ready();
        }));
    }

    static Schemas::Personal ready() { return { { TrainingStatus::completed, u"completed"_qs }, 100, { 300, 300 } }; }

    // Every path under the data folder that holds the support folder, with
    // the bytes of each file.
    static QStringList listing()
    {
        const QString root = platform::Paths::applicationSupport();
        QStringList found;
        QDirIterator it(
            root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Path and size form one entry, so a file that grew or shrank shows up as one entry
            // gone and another added.
            found.append(path + u' ' + QString::number(QFileInfo(path).size()));
        }
        // Sorted because QDirIterator promises no order.
        found.sort();
        return found;
    }
};

class ChosenOrNot : public PersonalReleaseReaders, public ::testing::WithParamInterface<bool> { };

TEST_P(ChosenOrNot, aNewerReleaseMovesOnlyAUserWhoChoseThePersonalModel)
{
    platform::Defaults& defaults = platform::Defaults::standard();
    const bool chosen = GetParam();
    if (chosen) {
        // The folder has to exist before routing settles: a stored choice without its folder isn't
        // routed.
        ModelsHome::makeFolder(PersonalReleases::folder() + u"/r1"_qs);
        defaults.set(u"audioModel"_qs, u"r1"_qs);
        Routing::settle();
    }
    follow();
    // follow() may have downloaded the default model already, so the release's download is counted
    // from here.
    const std::size_t before = downloader.calls.size();
    auto personal = make();
    allowWork(*personal, u"r2"_qs);
    ASSERT_TRUE(waitUntil([&] { return downloader.calls.size() == before + 1; }));
    EXPECT_EQ(downloader.calls.back()->into, PersonalReleases::folder() + u"/r2"_qs) << "a valid id names its folder";
    // With r1 on disk the chosen user still has a ready release while r2 loads; the other user has
    // none, so the stage reads "downloading".
    EXPECT_EQ(personal->stageName(), chosen ? u"ready"_qs : u"downloading"_qs);
    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return personal->isReady(); }));
    EXPECT_EQ(personal->ready()->id(), u"r2"_qs);
    if (chosen) {
        EXPECT_TRUE(waitUntil([&] { return defaults.string(u"audioModel"_qs) == u"r2"_qs; }));
        const Model* current = nullptr;
        // Waited for separately, as the holder may open the new reader only after the setting has
        // changed.
        EXPECT_TRUE(waitUntil([&] {
            current = audioModel.following().current();
            return current && current->id() == u"r2"_qs;
        })) << "dictation moved to the newer release";
    } else {
        // Gives a mistaken switch the chance to happen before its absence is checked.
        drainEvents();
        EXPECT_FALSE(defaults.contains(u"audioModel"_qs)) << "the default model stays until the user chooses";
        EXPECT_EQ(personal->stageName(), u"ready"_qs);
    }
    EXPECT_TRUE(QFileInfo(PersonalReleases::folder() + u"/r2"_qs).isDir());
}

INSTANTIATE_TEST_SUITE_P(Releases, ChosenOrNot, ::testing::Bool(),
    [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "chosen" : "onTheDefault"; });

TEST_F(PersonalReleaseReaders, aChosenReleaseWhoseFolderWentIsNoLongerRouted)
{
    platform::Defaults& defaults = platform::Defaults::standard();
    defaults.set(u"audioModel"_qs, u"r1"_qs);
    ModelsHome::makeFolder(PersonalReleases::folder() + u"/r1"_qs);
    const auto entry = PersonalReleases::entry(home.catalog(), defaults, ModelKind::speech);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->id, u"r1"_qs);
    EXPECT_TRUE(entry->personal);
    ASSERT_TRUE(QDir(PersonalReleases::folder() + u"/r1"_qs).removeRecursively());
    // The setting still says r1, but the folder decides: without it there is no entry.
    EXPECT_FALSE(PersonalReleases::entry(home.catalog(), defaults, ModelKind::speech));
}

TEST_F(PersonalReleaseReaders, removingWhileTheSpeechHolderDownloadsDoesNothing)
{
    platform::Defaults& defaults = platform::Defaults::standard();
    ModelsHome::makeFolder(PersonalReleases::folder() + u"/r1"_qs);
    defaults.set(u"audioModel"_qs, u"r1"_qs);
    Routing::settle();
    follow();
    auto personal = make();
    allowWork(*personal, u"r2"_qs);
    ASSERT_TRUE(waitUntil([&] { return !downloader.calls.empty(); }));
    // The test needs the holder in the middle of a download, the state in which remove() must
    // leave folder, setting and download alone.
    ASSERT_TRUE(audioModel.isBusy());
    finish(personal->remove());
    EXPECT_TRUE(QFileInfo(PersonalReleases::folder() + u"/r1"_qs).isDir());
    EXPECT_EQ(defaults.string(u"audioModel"_qs), u"r1"_qs);
    EXPECT_FALSE(downloader.calls.back()->ended) << "the download goes on";

    downloader.succeed();
    // Once the holder reads r2: between the download's end and the move to
    // r2 it is idle for a moment too.
    ASSERT_TRUE(waitUntil([&] {
        const Model* current = audioModel.following().current();
        return !audioModel.isBusy() && personal->isReady() && current && current->id() == u"r2"_qs;
    }));
    finish(personal->remove());
    // Once the holder is idle, remove() takes the whole releases folder, the older r1 included,
    // along with the stored choice.
    EXPECT_FALSE(QFileInfo::exists(PersonalReleases::folder()));
    EXPECT_FALSE(defaults.contains(u"audioModel"_qs));
    EXPECT_FALSE(personal->isReady());
}

// The same ids again, this time with readers and real folders, so an id that slipped through could
// do harm on disk.
class HostileReleaseId : public PersonalReleaseReaders, public ::testing::WithParamInterface<QString> { };

TEST_P(HostileReleaseId, writesAndDeletesNothingAndGivesNoRelease)
{
    // An existing release and a folder named "x", the name in "../x", are there to be lost:
    // without them a wrong deletion would leave no trace in the listing.
    ModelsHome::makeFolder(PersonalReleases::folder() + u"/r1"_qs);
    ModelsHome::makeFolder(ModelsHome::support() + u"/x"_qs);
    const QStringList before = listing();
    auto personal = make();
    allowWork(*personal, GetParam());
    drainEvents();
    EXPECT_FALSE(personal->remote());
    EXPECT_TRUE(downloader.calls.empty());
    EXPECT_FALSE(models.all().count(GetParam()));
    // Retrying and removing after the refusal must not pick the id up again either.
    finish(personal->retry());
    finish(personal->remove());
    EXPECT_TRUE(downloader.calls.empty());
    // remove() takes the personal speech releases, and nothing else.
    QStringList kept;
    for (const QString& entry : before) {
        // Entries of the personal releases are dropped from what is expected to remain. If one
        // survived remove(), it would appear below as an addition.
        if (!entry.contains(u"/personal-audio"_qs))
            kept.append(entry);
    }
    const QStringList after = listing();
    QStringList changed;
    for (const QString& entry : after) {
        if (!kept.contains(entry))
            changed.append(u"+ "_qs + entry);
    }
    for (const QString& entry : kept) {
        if (!after.contains(entry))
            changed.append(u"- "_qs + entry);
    }
    // Both directions are collected first, so a failure prints the full list of added and missing
    // paths.
    EXPECT_TRUE(changed.isEmpty()) << qPrintable(changed.join(u'\n'));
}

INSTANTIATE_TEST_SUITE_P(Table, HostileReleaseId,
    ::testing::Values(u"../x"_qs, QString(), u"."_qs, u"a/b"_qs, u".hidden"_qs, u"r.partial"_qs, QString(u"r\0x"_qs)));

} // namespace

namespace {

// The offer of a ready release, each reason tested in the order the offer reads them.
TEST_F(PersonalReleaseReaders, theOfferNeedsEveryReasonInTurn)
{
    platform::Defaults& defaults = platform::Defaults::standard();
    follow();
    auto personal = make();
    // Gives the finished release r2 a report with the two error rates. 0.05 to 0.03 is a gain of
    // 40 percent; 0.05 to 0.05 is none.
    const auto reported = [](double baseWer, double wer) {
        Schemas::Models listed = answer(ready(), u"r2"_qs);
        listed.audio.personalized->report = Schemas::ModelReport { 1, baseWer, wer, 10, 1, {}, {} };
        return listed;
    };
    {
        const std::size_t asked = fetches.calls.size();
        const std::size_t loads = downloader.calls.size();
        Running download(personal->download());
        fetches.answer(asked, reported(0.05, 0.03));
        // Waits for the refresh and for the new download to begin; the download itself is left
        // open so that the offer can be checked before the release is ready.
        ASSERT_TRUE(waitUntil([&] { return download.done() && downloader.calls.size() == loads + 1; }));
    }
    EXPECT_FALSE(personal->canOffer()) << "nothing ready yet";
    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return personal->isReady(); }));
    EXPECT_TRUE(personal->canOffer());

    personal->setShowing(true);
    EXPECT_FALSE(personal->canOffer()) << "while the reveal shows";
    personal->setShowing(false);
    EXPECT_TRUE(personal->canOffer());

    // The setting is changed directly, without a signal or a refresh, so canOffer() has to read it
    // afresh.
    defaults.set(u"audioModel"_qs, u"r2"_qs);
    EXPECT_FALSE(personal->canOffer()) << "already on the personal model";
    defaults.remove(u"audioModel"_qs);
    EXPECT_TRUE(personal->canOffer());

    refreshed(*personal, false, reported(0.05, 0.05));
    EXPECT_FALSE(personal->canOffer()) << "no improvement";
    refreshed(*personal, false, reported(0.05, 0.03));
    EXPECT_TRUE(personal->canOffer());

    // Connected only now, so the earlier toggles aren't counted.
    int changes = 0;
    QObject::connect(personal.get(), &PersonalModel::canOfferChanged, [&] { ++changes; });
    // Ignored while the reveal is hidden; otherwise an account could lose the offer without having
    // seen anything.
    personal->viewedIntroduction();
    EXPECT_TRUE(personal->canOffer()) << "seen only while it shows";
    personal->setShowing(true);
    personal->viewedIntroduction();
    personal->setShowing(false);
    EXPECT_TRUE(personal->introduced());
    EXPECT_FALSE(personal->canOffer()) << "this account has seen it";
    // The offer goes when showing turns on. When showing turns off, the recorded introduction
    // keeps it hidden, so no second signal follows.
    EXPECT_EQ(changes, 1) << "hidden as the reveal showed, and it stays hidden once seen";

    account.signOut();
    EXPECT_FALSE(personal->canOffer());
}

} // namespace
