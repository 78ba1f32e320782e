/*
 * Tests the life of a model from its catalogue entry to a loaded state: which folder its id leads
 * to, how it is downloaded, cancelled and removed, and how it is opened and compiled. The Registry
 * fixture puts a scripted downloader, a recording telemetry and a fake clock under a real Models
 * object. A test starts a task, waits until the downloader has been called, decides how that call
 * ends and then lets the task finish. The results are read from the model's phase, the log records
 * and the disk. The last tests cover how a personal release is matched with the catalogue.
 */
#include "models/Bucket.hpp"
#include "models/ModelDownloadError.hpp"
#include "models/ModelState.hpp"
#include "models/Models.hpp"
#include "models/Routing.hpp"
#include "models/tests/ModelsHome.hpp"
#include "models/tests/ScriptedDownloader.hpp"

#include "catalog/Catalog.hpp"
#include "models/PersonalReleases.hpp"
#include "models/VideoReleases.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/RecordingTelemetry.hpp"

#include <QFileInfo>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using Phase = Model::Phase;
using testing::RecordingTelemetry;

// All entries made here share one engine and the European languages, so tests differ just by id
// and by whether the entry is personal.
CatalogModel entry(const char* id, bool personal = false)
{
    return CatalogModel { QString::fromLatin1(id), std::nullopt, Engine::parakeet, Catalog::european(), personal };
}

// A failed ASSERT leaves this helper but not the test that called it, so the lines after a
// finish() still run when the task never got ready.
template <typename T> void finish(const QCoro::Task<T>& task)
{
    ASSERT_TRUE(testing::waitUntil([&] { return task.isReady(); }));
}

class Registry : public ::testing::Test {
protected:
    [[nodiscard]] Model& audio() { return models(entry("audio/v3"), ModelKind::speech); }
    // Returns a copy filtered from all records so far, so each call sees what was logged up to
    // that moment; records with other verbs are skipped.
    [[nodiscard]] std::vector<RecordingTelemetry::Record> logs() const
    {
        std::vector<RecordingTelemetry::Record> lines;
        for (const auto& record : telemetry.records())
            if (record.verb == RecordingTelemetry::Verb::log)
                lines.push_back(record);
        return lines;
    }

    testing::ModelsHome home;
    testing::ScriptedDownloader downloader;
    RecordingTelemetry telemetry;
    testing::FakeClock clock;
    // Declared last because it is built from the members above. It is therefore also destroyed
    // first, while the downloader, telemetry and clock it was given still exist.
    Models models { Model::Services { downloader, telemetry, clock }, home.routing() };
};

// The first request settles the entry and the kind. The second asks for a personal video model
// under the same id and still gets the speech model that is not personal.
TEST_F(Registry, handsOutOneObjectPerIdWhateverTheLaterEntryAndKind)
{
    Model& first = audio();
    Model& again = models(entry("audio/v3", true), ModelKind::video);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.kind(), ModelKind::speech);
    EXPECT_FALSE(again.entry().personal);
    EXPECT_EQ(models.all().size(), 1u);
}

struct FolderCase {
    const char* name;
    CatalogModel entry;
    ModelKind kind;
    std::optional<QString> folder; // below the support directory; none: refused
};

// Takes part of Registry for its home, which redirects the support directory before a folder is
// asked for.
class Folders : public Registry, public ::testing::WithParamInterface<FolderCase> { };

TEST_P(Folders, comeFromTheIdTheTableOrThePersonalFolder)
{
    const FolderCase& c = GetParam();
    const auto folder = Model::folderFor(c.entry, c.kind);
    EXPECT_EQ(
        folder, c.folder ? std::optional(testing::ModelsHome::support() + QLatin1Char('/') + *c.folder) : std::nullopt);
}

// Known ids come from a table and cannot be derived: "video/v3" lives in "video-v4". An unknown id
// is turned into one plain name, with the slash replaced and ".model" added, so "audio/v7" gives
// "audio-v7.model" and ".." gives the harmless name "...model". A personal id is used as it is
// below its own folder, so one that is empty, has a slash or climbs out is refused. A null
// character is refused for an ordinary id too.
INSTANTIATE_TEST_SUITE_P(Cases, Folders,
    ::testing::Values(FolderCase { "audioV2", entry("audio/v2"), ModelKind::speech, QStringLiteral("audio-v2") },
        FolderCase { "audioV3", entry("audio/v3"), ModelKind::speech, QStringLiteral("audio-v3") },
        FolderCase { "nemotron", entry("audio/nemotron-v1"), ModelKind::speech, QStringLiteral("nemotron-v1") },
        FolderCase { "videoV3", entry("video/v3"), ModelKind::video, QStringLiteral("video-v4") },
        FolderCase { "videoV4", entry("video/v4"), ModelKind::video, QStringLiteral("video-v5") },
        FolderCase { "outsideTheTable", entry("audio/v7"), ModelKind::speech, QStringLiteral("audio-v7.model") },
        FolderCase { "dotsBecomeAName", entry(".."), ModelKind::speech, QStringLiteral("...model") },
        FolderCase {
            "personalSpeech", entry("rel-1", true), ModelKind::speech, QStringLiteral("personal-audio/rel-1") },
        FolderCase { "personalVideo", entry("rel-2", true), ModelKind::video, QStringLiteral("personal-video/rel-2") },
        FolderCase { "personalClimbingOut", entry("..", true), ModelKind::speech, std::nullopt },
        FolderCase { "personalWithASlash", entry("a/b", true), ModelKind::speech, std::nullopt },
        FolderCase { "personalEmpty", entry("", true), ModelKind::speech, std::nullopt },
        FolderCase { "nul",
            CatalogModel {
                QStringLiteral("a") + QChar(0) + QStringLiteral("b"), std::nullopt, std::nullopt, {}, false },
            ModelKind::speech, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Registry, aRefusedIdFailsItsDownloadWithoutTouchingTheDiskAndRemovesNothing)
{
    // This is the folder the id below would reach if it were simply joined:
    // "personal-audio/../audio-v3" is "audio-v3". It must survive the remove() further down.
    testing::ModelsHome::makeFolder(testing::ModelsHome::support() + QStringLiteral("/audio-v3"));
    Model& refused = models(entry("../audio-v3", true), ModelKind::speech);
    EXPECT_EQ(refused.folder(), std::nullopt);
    EXPECT_EQ(refused.phase(), Phase::missing);
    auto task = refused.download();
    finish(task);
    EXPECT_EQ(refused.phase(), Phase::failed);
    // The failure comes before the downloader is asked, yet it is logged like any other failed
    // download.
    EXPECT_TRUE(downloader.calls.empty());
    refused.remove();
    EXPECT_TRUE(QFileInfo::exists(testing::ModelsHome::support() + QStringLiteral("/audio-v3")));
    ASSERT_EQ(logs().size(), 1u);
    EXPECT_EQ(logs()[0].name, QStringLiteral("model download failed"));
}

TEST_F(Registry, aFolderOnDiskIsCompilingAndNeedsNoDownload)
{
    testing::ModelsHome::makeFolder(testing::ModelsHome::support() + QStringLiteral("/audio-v3"));
    Model& model = audio();
    // Files on disk count as compiling, not ready: ready is reached through compile().
    EXPECT_EQ(model.phase(), Phase::compiling);
    auto task = model.download();
    // Checked without waiting, as the task has nothing to wait for and is finished when download()
    // returns.
    EXPECT_TRUE(task.isReady());
    EXPECT_TRUE(downloader.calls.empty());
}

TEST_F(Registry, aDownloadReportsProgressAndEndsCompiling)
{
    Model& model = audio();
    std::vector<Model::State> seen;
    // Records each change in order, so a repeated or late state would show up as an extra element
    // in the comparison at the end.
    QObject::connect(&model, &Model::stateChanged, [&] { seen.push_back(model.state()); });
    auto task = model.download();
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    const auto& call = *downloader.calls[0];
    EXPECT_EQ(call.kind, Downloader::Kind::audio);
    EXPECT_EQ(call.model, QStringLiteral("audio/v3"));
    EXPECT_EQ(call.into, *model.folder());
    // No list of graphs is passed for speech, unlike for video in the next test.
    EXPECT_EQ(call.graphs, std::nullopt);
    call.report(0.5);
    // The report need not reach the model at once, so the test waits for it before ending the
    // download; otherwise 0.5 could be missing from the recorded states.
    ASSERT_TRUE(testing::waitUntil([&] { return model.progress() == 0.5; }));
    downloader.succeed();
    finish(task);
    call.report(0.75); // late: dropped
    // Gives the late report a chance to arrive, so that its absence from the recorded states means
    // something.
    testing::drainEvents();
    EXPECT_EQ(seen,
        (std::vector<Model::State> {
            Model::State::downloading(0), Model::State::downloading(0.5), { Phase::compiling } }));
    EXPECT_TRUE(logs().empty());
}

TEST_F(Registry, aVideoDownloadKeepsOnlyTheLipReadingGraphs)
{
    Model& video
        = models(CatalogModel { QStringLiteral("video/v4"), std::nullopt, std::nullopt, {}, false }, ModelKind::video);
    auto task = video.download();
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    EXPECT_EQ(downloader.calls[0]->kind, Downloader::Kind::video);
    EXPECT_EQ(downloader.calls[0]->graphs, VideoReleases::graphNames());
    downloader.succeed();
    finish(task);
}

// The second download() joins the one under way instead of starting another. Both tasks stay open
// until the single call succeeds, and then both finish.
TEST_F(Registry, twoCallersShareOneDownload)
{
    Model& model = audio();
    auto first = model.download();
    auto second = model.download();
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    // Lets a second call show itself if there were one; the wait above ends as soon as the first
    // has been made.
    testing::drainEvents();
    EXPECT_EQ(downloader.calls.size(), 1u);
    EXPECT_FALSE(first.isReady());
    EXPECT_FALSE(second.isReady());
    downloader.succeed();
    finish(first);
    finish(second);
    EXPECT_EQ(model.phase(), Phase::compiling);
}

TEST_F(Registry, aFailedDownloadIsLoggedWithWhatIsOnDiskAndTheNextDownloadTriesAgain)
{
    Model& model = audio();
    // The share already on disk, which has to come back as "done" in the log record below.
    downloader.onDisk = 0.25;
    auto task = model.download();
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    downloader.fail(std::make_exception_ptr(ModelDownloadError(ModelDownloadError::Code::badServerResponse, {})));
    finish(task);
    EXPECT_EQ(model.phase(), Phase::failed);
    // A bad answer still means that the service was reached, so the failure is not marked
    // unreachable.
    EXPECT_FALSE(model.state().unreachable);
    ASSERT_EQ(logs().size(), 1u);
    EXPECT_EQ(logs()[0].level, TelemetrySink::Level::error);
    EXPECT_EQ(logs()[0].name, QStringLiteral("model download failed"));
    EXPECT_EQ(logs()[0].properties,
        (TelemetrySink::Properties { { QStringLiteral("model"), QStringLiteral("audio/v3") },
            { QStringLiteral("done"), TelemetrySink::Value::real(0.25) },
            { QStringLiteral("error"), QStringLiteral("download 1") } }));

    // A failed phase is not final: asking again leads to a second call to the downloader, and its
    // success clears the failure.
    auto again = model.download();
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 2; }));
    downloader.succeed();
    finish(again);
    EXPECT_EQ(model.phase(), Phase::compiling);
}

TEST(RegistryOffline, aDownloadThatCannotReachTheServiceFailsUnreachableAndIsOfferedAgain)
{
    testing::ModelsHome home;
    QUrl gone; // a port nobody listens on: a fake service, now gone
    {
        testing::FakeService closed;
        gone = closed.url();
    }
    const auto transport = std::make_shared<platform::http::NetworkTransport>();
    // Without retries an attempt fails at once, so the test does not sit through waiting times.
    Bucket bucket(Client(gone, nullptr, Retry::none(), transport, APILog::none()), transport);
    RecordingTelemetry telemetry;
    testing::FakeClock clock;
    Models models { Model::Services { bucket, telemetry, clock }, home.routing() };
    Model& model = models(entry("audio/v3"), ModelKind::speech);
    // The second round shows that an unreachable model can be asked for again and ends in the same
    // state, rather than being stuck after the first failure.
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto task = model.download();
        finish(task);
        EXPECT_EQ(model.phase(), Phase::failed);
        EXPECT_TRUE(model.state().unreachable);
        EXPECT_EQ(ModelState(model.state(), false), ModelState::unreachable());
    }
}

// Cancelling is the user's choice and not an error: the phase goes back to missing rather than
// failed, and nothing is logged.
TEST_F(Registry, aCancelledDownloadIsSilentAndMissing)
{
    Model& model = audio();
    auto task = model.download();
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    model.cancelDownload();
    finish(task);
    EXPECT_EQ(model.phase(), Phase::missing);
    EXPECT_FALSE(model.hasDownload());
    EXPECT_TRUE(logs().empty());
}

TEST_F(Registry, aDownloadJoinedWhileCancelledStartsAfresh)
{
    Model& model = audio();
    auto first = model.download();
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    model.cancelDownload();
    // Asked for while the cancelled download is still winding down. It must not share that one's
    // end, so it makes a call of its own, the second in the list.
    auto second = model.download();
    finish(first);
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 2; }));
    downloader.succeed();
    finish(second);
    EXPECT_EQ(model.phase(), Phase::compiling);
}

TEST_F(Registry, removingDuringADownloadDeletesWhatItInstalls)
{
    Model& model = audio();
    auto task = model.download();
    ASSERT_TRUE(testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    // Stands in for the unfinished files of the running download, which lie beside the final
    // folder under its name plus ".partial".
    testing::ModelsHome::makeFolder(*model.folder() + QStringLiteral(".partial"));
    model.remove();
    EXPECT_EQ(model.phase(), Phase::missing);
    EXPECT_FALSE(QFileInfo::exists(*model.folder() + QStringLiteral(".partial")));
    // The download succeeds after the model was removed. Neither the phase nor the folder may come
    // back, so a late success must not undo the removal.
    downloader.succeed();
    finish(task);
    EXPECT_EQ(model.phase(), Phase::missing);
    EXPECT_FALSE(QFileInfo::exists(*model.folder()));
}

TEST_F(Registry, openPassesTheUnitsOfTheStateAndAFailingLoaderFailsTheModel)
{
    testing::ModelsHome::makeFolder(testing::ModelsHome::support() + QStringLiteral("/audio-v3"));
    Model& model = audio();
    std::vector<platform::ComputeUnits> units;
    // The captures of a coroutine lambda live in the lambda and not in the coroutine, so the
    // loader is kept in a variable that outlasts the tasks started with it.
    Model::Loader loader = [&units](QString, platform::ComputeUnits given) -> QCoro::Task<> {
        units.push_back(given);
        co_return;
    };
    auto opened = model.open(loader);
    finish(opened);
    auto compiled = model.compile(loader);
    finish(compiled);
    auto reopened = model.open(loader);
    finish(reopened);
    // The first open() finds a model that is not compiled yet and gets the CPU alone. compile()
    // uses the accelerated units, and an open() after it gets them too, because the model is then
    // ready.
    EXPECT_EQ(units,
        (std::vector { platform::ComputeUnits::cpuOnly, platform::ComputeUnits::accelerated,
            platform::ComputeUnits::accelerated }));
    EXPECT_EQ(model.phase(), Phase::ready);

    Model::Loader failing = [](QString, platform::ComputeUnits) -> QCoro::Task<> {
        throw platform::http::TransportError(platform::http::TransportError::Code::other, QStringLiteral("x"));
        // Never reached, but without it the lambda would not be a coroutine, and the exception
        // would leave the call itself instead of travelling through the task.
        co_return;
    };
    bool threw = false;
    // Takes what it needs as parameters and captures nothing, since this lambda is gone at the end
    // of the statement while its coroutine may still be running. The loader is passed by value and
    // so lives in the coroutine's frame.
    auto task = [](Model& m, Model::Loader l, bool& t) -> QCoro::Task<> {
        try {
            co_await m.open(std::move(l));
        } catch (const platform::http::TransportError&) {
            t = true;
        }
    }(model, failing, threw);
    finish(task);
    EXPECT_TRUE(threw);
    EXPECT_EQ(model.phase(), Phase::failed);
    // The first record is the "model ready" of the compile() above; the failed load adds the
    // second.
    ASSERT_EQ(logs().size(), 2u);
    EXPECT_EQ(logs()[1].name, QStringLiteral("model load failed"));
    EXPECT_EQ(logs()[1].properties.at(QStringLiteral("error")), TelemetrySink::Value(QStringLiteral("transport 3")));

    // A failed model whose folder is still there is on disk again without a fetch.
    auto again = model.download();
    finish(again);
    EXPECT_EQ(model.phase(), Phase::compiling);
    EXPECT_TRUE(downloader.calls.empty());
}

// Makes a load appear to last `duration` by moving the fake clock, without any real waiting. The
// duration is copied into the coroutine's frame, so it does not depend on the lambda that passed
// it.
QCoro::Task<> takes(testing::FakeClock& clock, std::chrono::milliseconds duration)
{
    clock.advance(duration);
    co_return;
}

TEST_F(Registry, compileSecondsAreRoundedToTenthsHalfAwayFromZero)
{
    testing::ModelsHome::makeFolder(testing::ModelsHome::support() + QStringLiteral("/audio-v3"));
    Model& model = audio();
    // 12340 ms are 12.34 s and round down to 12.3. 12250 ms are exactly 12.25 s, where rounding
    // half to even would give 12.2, so this value tells the two rules apart.
    for (const auto duration : { std::chrono::milliseconds(12340), std::chrono::milliseconds(12250) }) {
        Model::Loader loader = [this, duration](QString, platform::ComputeUnits) { return takes(clock, duration); };
        auto task = model.compile(loader);
        finish(task);
    }
    ASSERT_EQ(logs().size(), 2u);
    for (const auto& line : logs()) {
        EXPECT_EQ(line.level, TelemetrySink::Level::info);
        EXPECT_EQ(line.name, QStringLiteral("model ready"));
        EXPECT_EQ(line.properties.at(QStringLiteral("compile_s")), TelemetrySink::Value::real(12.3));
    }
}

TEST_F(Registry, compilingARemovedModelLogsNothing)
{
    testing::ModelsHome::makeFolder(testing::ModelsHome::support() + QStringLiteral("/audio-v3"));
    Model& model = audio();
    // The model is removed before it is compiled. The task still finishes, but the loader's
    // success must neither make the model ready nor log it as such.
    model.remove();
    Model::Loader loader = [](QString, platform::ComputeUnits) -> QCoro::Task<> { co_return; };
    auto task = model.compile(loader);
    finish(task);
    EXPECT_EQ(model.phase(), Phase::missing);
    EXPECT_TRUE(logs().empty());
}

TEST_F(Registry, theKeptEntryOfAPersonalReleaseIsTheCatalogueEntryOfItsEngine)
{
    // With nothing stored, the choice is the built-in entry itself.
    EXPECT_EQ(Model::kept(home.routing(), ModelKind::speech)->id, QStringLiteral("audio/v3"));
    // The personal release needs a folder on disk as well as the stored choice. The kept entry is
    // still "audio/v3", found through the engine the two share.
    testing::ModelsHome::makeFolder(PersonalReleases::folder() + QStringLiteral("/rel-1"));
    platform::Defaults::standard().set(QStringLiteral("audioModel"), QStringLiteral("rel-1"));
    platform::Defaults::standard().set(QStringLiteral("spokenLanguages"), QStringLiteral("de"));
    EXPECT_EQ(Model::kept(home.routing(), ModelKind::speech)->id, QStringLiteral("audio/v3"));

    Catalog::Lists streamingOnly = Catalog::builtIn();
    // The built-in list is copied and loses its first speech entry, so the stored catalogue no
    // longer offers the release's engine.
    streamingOnly.speech.removeFirst();
    home.catalog().store(streamingOnly);
    platform::Defaults::standard().set(QStringLiteral("spokenLanguages"), QString());
    // Makes sure that the personal release is still the chosen one, so that the empty result below
    // comes from the missing engine and not from a different choice.
    ASSERT_TRUE(home.routing().chosen(ModelKind::speech)->personal);
    EXPECT_EQ(Model::kept(home.routing(), ModelKind::speech), std::nullopt)
        << "no catalogue entry has the release's engine";
}

TEST_F(Registry, choosesAPersonalEntryWhereItsLanguagesCover)
{
    const CatalogModel personal = entry("rel-1", true);
    // German is among the European languages of the entry and Japanese is not. "xx" is no known
    // language, and such a code does not rule the entry out.
    EXPECT_TRUE(Model::chooses(home.catalog(), personal, { QStringLiteral("de") }, ModelKind::speech));
    EXPECT_FALSE(Model::chooses(home.catalog(), personal, { QStringLiteral("ja") }, ModelKind::speech));
    EXPECT_TRUE(Model::chooses(home.catalog(), personal, { QStringLiteral("xx") }, ModelKind::speech));
}

} // namespace
} // namespace veltrin
