/*
 * Follows SpeakerModel through its states, from missing over downloading and loading to ready and
 * back, with a scripted downloader, recorded telemetry and a real Speakers. One model folder is
 * built for the whole suite, and tests copy it to where a download would have put it. A test makes
 * a holder, runs download(), answers the scripted call and then waits on the event loop for the
 * next state. The files come from install(), so it has to run before succeed() when the load is
 * meant to work. Speakers::begin() shows from outside whether a model is open.
 */
#include "speech/SpeakerModel.hpp"

#include "core/AppEnvironment.hpp"
#include "models/Models.hpp"
#include "models/tests/ScriptedDownloader.hpp"
#include "models/tests/TestRouting.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/system/FileError.hpp"
#include "speech/Speakers.hpp"
#include "speech/tests/RecognitionTesting.hpp"
#include "speech/tests/SpeakerTesting.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace veltrin {
namespace {

using State = ModelState;
using testing::waitUntil;

class SpeakerModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Built once, since the tests need the same files and only read this copy; each test
        // installs its own copy from it.
        built = new QTemporaryDir;
        testing::writeSpeakerModel(built->filePath(QStringLiteral("model")));
    }
    static void TearDownTestSuite()
    {
        delete built;
        built = nullptr;
    }

    // The body runs before the members are destroyed, so tasks that end here can still reach the
    // downloader, the telemetry and the speakers. Holders local to a test are gone by then.
    ~SpeakerModelTest() override
    {
        // Tasks that still run end with the holder gone.
        testing::drainEvents();
    }

    platform::Defaults& defaults() { return platform::Defaults::standard(); }

    // The model as the download installs it.
    static void install(const QString& into)
    {
        // QFile::copy neither creates folders nor overwrites files, so the target folder is made
        // first and a file already there stays as it is.
        QDir().mkpath(into);
        const QDir source(built->filePath(QStringLiteral("model")));
        for (const QString& name : source.entryList(QDir::Files))
            QFile::copy(source.filePath(name), into + QLatin1Char('/') + name);
        // Goes one level down, enough for files directly inside the .mlmodelc folders. Anything
        // nested deeper would be left out of the copy.
        for (const QString& name : source.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            QDir().mkpath(into + QLatin1Char('/') + name);
            for (const QString& file : QDir(source.filePath(name)).entryList(QDir::Files))
                QFile::copy(source.filePath(name) + QLatin1Char('/') + file,
                    into + QLatin1Char('/') + name + QLatin1Char('/') + file);
        }
    }

    // A holder as a run starts it: over a fresh registry's model.
    std::unique_ptr<SpeakerModel> holder()
    {
        // The registry is kept in `runs` because the holder is given a model that belongs to it.
        // Each is allocated on its own, so a second holder() may grow the vector without moving
        // the first registry.
        auto& registry = *runs.emplace_back(
            std::make_unique<Models>(Model::Services { downloader, telemetry, clock }, routed.routing));
        return std::make_unique<SpeakerModel>(SpeakerModel::Services {
            registry(SpeakerModel::model, Downloader::Kind::diarize), speakers, telemetry, defaults() });
    }

    // Spawned instead of finished: download() waits for the scripted call to be answered, and the
    // test has to get control back to answer it.
    void startDownload(SpeakerModel& model)
    {
        platform::spawn([&model](std::stop_token) -> QCoro::Task<> { co_await model.download(); });
    }

    // The log lines of this message.
    std::vector<testing::RecordingTelemetry::Record> logged(const char* message) const
    {
        std::vector<testing::RecordingTelemetry::Record> lines;
        for (const auto& record : telemetry.records()) {
            if (record.verb == testing::RecordingTelemetry::Verb::log && record.name == QLatin1String(message))
                lines.push_back(record);
        }
        return lines;
    }

    static inline QTemporaryDir* built = nullptr;
    // Declared ahead of `routed` and `speakers`, which take the standard defaults as they are
    // constructed.
    testing::TemporaryHome home;
    testing::TestRouting routed { defaults() };
    testing::ScriptedDownloader downloader;
    testing::RecordingTelemetry telemetry;
    Speakers speakers { defaults(), platform::ContinuousClock::shared() };
    testing::FakeClock clock;
    // Declared last and so destroyed first, while the services that the registries were given
    // still exist.
    std::vector<std::unique_ptr<Models>> runs;
};

TEST_F(SpeakerModelTest, startsFromTheFolderAndTheStoredSwitch)
{
    auto first = holder();
    EXPECT_EQ(first->state(), State::missing());
    EXPECT_TRUE(first->isOn()) << "on when nothing is stored";
    EXPECT_TRUE(SpeakerModel::releases().isEmpty());

    // An empty folder is enough to count as downloaded: a new holder goes by the folder being
    // there, and its contents are first tried when loading.
    QDir().mkpath(SpeakerModel::folder());
    defaults().set(Speakers::key, false);
    auto second = holder();
    EXPECT_EQ(second->state(), State::downloaded());
    EXPECT_FALSE(second->isOn());
    EXPECT_EQ(SpeakerModel::releases(), QStringList { SpeakerModel::folder() });
    EXPECT_EQ(SpeakerModel::folder(), AppEnvironment::supportDirectory() + QStringLiteral("/diarize-v1"));
}

// The whole path of a first launch. The state is already downloading(0) when the downloader gets
// its call, and success leads on to loading without another request.
TEST_F(SpeakerModelTest, aFirstLaunchDownloadsOpensAndEndsReady)
{
    auto model = holder();
    startDownload(*model);
    ASSERT_TRUE(waitUntil([&] { return !downloader.calls.empty(); }));
    EXPECT_EQ(model->state(), State::downloading(0));
    EXPECT_TRUE(model->isBusy());
    const auto& call = *downloader.calls.back();
    EXPECT_EQ(call.kind, Downloader::Kind::diarize);
    EXPECT_EQ(call.model, QStringLiteral("diarize/v1"));
    EXPECT_EQ(call.into, SpeakerModel::folder());
    EXPECT_FALSE(call.graphs);
    // Puts the files in place before success is reported, because the load that follows opens this
    // folder.
    install(call.into);
    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::ready(); }, std::chrono::seconds(60)));
    // begin() succeeds once the model is open; finish() then ends the take it started.
    EXPECT_TRUE(speakers.begin());
    (void)speakers.finish();
}

TEST_F(SpeakerModelTest, switchedOffItDoesNothingAndSwitchedOnItLoadsWithoutADownload)
{
    install(SpeakerModel::folder());
    auto model = holder();
    model->setOn(false);
    EXPECT_EQ(defaults().boolean(Speakers::key), false);
    // With the switch off, download() returns without loading, although the files are there.
    testing::finish(model->download());
    EXPECT_EQ(model->state(), State::downloaded());

    // Switching on starts the load by itself; no call to download() is needed.
    model->setOn(true);
    EXPECT_EQ(defaults().boolean(Speakers::key), true);
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::ready(); }, std::chrono::seconds(60)));
    EXPECT_TRUE(downloader.calls.empty());

    // Off from ready: closed, and nothing downloads while off.
    model->setOn(false);
    EXPECT_EQ(model->state(), State::downloaded());
    EXPECT_FALSE(speakers.begin());
    QDir(SpeakerModel::folder()).removeRecursively();
    // The switch was stored as off, so this new holder starts off as well, now with no folder. Its
    // download() must end without asking the downloader.
    auto missing = holder();
    testing::finish(missing->download());
    EXPECT_EQ(missing->state(), State::missing());
    EXPECT_TRUE(downloader.calls.empty());
}

TEST_F(SpeakerModelTest, aFailedDownloadLogsWhatIsOnDisk)
{
    auto model = holder();
    // The share found on disk at the time of the failure, which is expected back as `done` in the
    // log line.
    downloader.onDisk = 0.25;
    startDownload(*model);
    ASSERT_TRUE(waitUntil([&] { return !downloader.calls.empty(); }));
    downloader.fail(std::make_exception_ptr(platform::FileError(QStringLiteral("write"), QStringLiteral("/x"), 28)));
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::missing(); }));
    const auto lines = logged("model download failed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, TelemetrySink::Level::error);
    EXPECT_EQ(lines[0].properties.at(QStringLiteral("model")), TelemetrySink::Value(QStringLiteral("diarize/v1")));
    EXPECT_EQ(lines[0].properties.at(QStringLiteral("done")), TelemetrySink::Value::real(0.25));
    EXPECT_EQ(lines[0].properties.at(QStringLiteral("error")), TelemetrySink::Value(QStringLiteral("posix 28")));
}

TEST_F(SpeakerModelTest, aFailedLoadDeletesTheFolder)
{
    // The folder makes the state downloaded, but the empty model inside cannot be opened, so the
    // failure comes from the load and not from a download.
    QDir().mkpath(SpeakerModel::folder() + QStringLiteral("/Diarizer.mlmodelc"));
    auto model = holder();
    testing::finish(model->download());
    // download() finishes once the load has begun, not once it has ended, so loading is still
    // visible here.
    EXPECT_EQ(model->state(), State::loading());
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::missing(); }));
    // Were the broken folder kept, the next holder would take it for a finished download and fail
    // the same way again.
    EXPECT_FALSE(QDir(SpeakerModel::folder()).exists());
    const auto lines = logged("model load failed");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].properties.at(QStringLiteral("error")), TelemetrySink::Value(QStringLiteral("ml 1")));
    EXPECT_EQ(lines[0].properties.count(QStringLiteral("done")), 0u);
}

// Removal clears the finished folder, the .partial one beside it and the stored profile, but
// leaves the switch on.
TEST_F(SpeakerModelTest, removingWhileReadyForgetsTheOwnerAndDeletesTheFolders)
{
    install(SpeakerModel::folder());
    QDir().mkpath(SpeakerModel::folder() + QStringLiteral(".partial"));
    defaults().set(Speakers::profileKey, QByteArray(R"({"frames": 300, "vector": [1]})"));
    auto model = holder();
    testing::finish(model->download());
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::ready(); }, std::chrono::seconds(60)));
    model->remove();
    EXPECT_EQ(model->state(), State::missing());
    EXPECT_TRUE(model->isOn());
    EXPECT_FALSE(speakers.begin());
    EXPECT_FALSE(QDir(SpeakerModel::folder()).exists());
    EXPECT_FALSE(QDir(SpeakerModel::folder() + QStringLiteral(".partial")).exists());
    // The profile is waited for, unlike the state and the folders, which have changed by the time
    // remove() returns.
    EXPECT_TRUE(waitUntil([&] { return !defaults().contains(Speakers::profileKey); }));
}

TEST_F(SpeakerModelTest, switchedOffDuringTheDownloadItStopsOnDisk)
{
    auto model = holder();
    std::vector<State> states;
    // Connected before the download starts so that the first change is recorded too.
    QObject::connect(model.get(), &SpeakerModel::stateChanged, [&] { states.push_back(model->state()); });
    startDownload(*model);
    ASSERT_TRUE(waitUntil([&] { return !downloader.calls.empty(); }));
    // Switching off does not stop the running download or signal a change: the recorded states go
    // straight from downloading(0) to downloaded once the downloader succeeds.
    model->setOn(false);
    install(downloader.calls.back()->into);
    downloader.succeed();
    ASSERT_TRUE(waitUntil([&] { return model->state() == State::downloaded(); }));
    // Gives a load started by mistake the chance to show up in `states` before they are compared.
    testing::drainEvents();
    EXPECT_EQ(states, (std::vector { State::downloading(0), State::downloaded() })) << "never loading";
    EXPECT_FALSE(speakers.begin());
}

TEST_F(SpeakerModelTest, switchedOffWhileLoadingItEndsClosed)
{
    install(SpeakerModel::folder());
    auto model = holder();
    testing::finish(model->download());
    ASSERT_EQ(model->state(), State::loading());
    model->setOn(false);
    // The state drops back at once, while the load may still be running behind it.
    EXPECT_EQ(model->state(), State::downloaded());
    // An opening of nothing fails only once the load and the close have run.
    EXPECT_ANY_THROW(testing::finish(speakers.open(QStringLiteral("/nonexistent"))));
    // Lets the late result of the load arrive; it must not turn the state to ready.
    testing::drainEvents();
    EXPECT_EQ(model->state(), State::downloaded());
    EXPECT_FALSE(speakers.begin());
}

} // namespace
} // namespace veltrin
