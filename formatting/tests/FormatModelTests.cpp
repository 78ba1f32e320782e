/*
 * Drives `FormatModel` through download, opening, switching off, removal and failure, with a
 * scripted downloader and a tiny fake runtime in place of the network and real weights. State
 * changes arrive through the event loop, so the tests wait for a phase before they check what
 * follows from it. The fixture's members share one model folder and one defaults file. The last
 * test alone uses a real tokenizer and decoder files.
 */
#include "formatting/FormatModel.hpp"

#include "models/Models.hpp"
#include "models/tests/ModelsHome.hpp"
#include "models/tests/ScriptedDownloader.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/lm/Decoder.hpp"
#include "platform/lm/LoadError.hpp"
#include "platform/lm/Tokenizer.hpp"
#include "platform/system/FileError.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FixtureFiles.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TinyDecoder.hpp"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using namespace veltrin;
using namespace std::chrono_literals;
namespace lm = veltrin::platform::lm;
using Phase = ModelState::Phase;
using Verb = veltrin::testing::RecordingTelemetry::Verb;

namespace {

// Also the column of the logits that `Weights::run` raises, so it must stay below the row width of
// 4.
constexpr std::int32_t stopId = 1;

// A model that ends every answer at once, and a tokenizer of one id per
// character: enough for the runtime to open and to answer.
class Tokens final : public lm::Tokens {
public:
    std::vector<std::int32_t> encode(const QString& text, bool) const override
    {
        // The id 2 differs from `stopId`, so no prompt contains the stop token.
        return std::vector<std::int32_t>(std::size_t(text.size()), 2);
    }
    QString decode(std::span<const std::int32_t>, bool) const override { return {}; }
    std::optional<std::int32_t> id(const QString& token) const override
    {
        return token == u"<|im_end|>" ? std::optional(stopId) : std::nullopt;
    }
};

// Holds no keys or values, only how many tokens were run, which is all the length and truncation
// calls need.
class Cache final : public lm::Cache {
public:
    std::unique_ptr<lm::Cache> copy() const override { return std::make_unique<Cache>(*this); }
    std::int64_t length() const override { return held; }
    std::int64_t capacity() const override { return 1 << 20; }
    // Can only shorten: a length beyond what is held changes nothing.
    void truncate(std::int64_t length) override { held = std::min(held, length); }
    std::int64_t held = 0;
};

class Weights final : public lm::Model {
public:
    std::unique_ptr<lm::Cache> cache(std::int64_t) override { return std::make_unique<Cache>(); }
    // Makes the stop token the likeliest in every row. For two rows of four values, the ones stand
    // at indexes 1 and 5.
    lm::Logits run(std::span<const std::int32_t> tokens, lm::Cache& cache, std::int64_t rows) override
    {
        // The reference cast throws if the runtime passes a cache this model did not make.
        dynamic_cast<Cache&>(cache).held += std::int64_t(tokens.size());
        std::vector<float> values(std::size_t(rows) * 4, 0.0f);
        for (std::int64_t r = 0; r < rows; ++r)
            values[std::size_t(r * 4 + stopId)] = 1.0f;
        return lm::Logits::of(std::move(values), 4);
    }
};

class FormatModelTest : public ::testing::Test {
protected:
    FormatModelTest()
        : defaults(home.filePath(QStringLiteral("defaults.json")))
    {
    }

    std::unique_ptr<FormatModel> make()
    {
        // The wait condition reads `ready` through the fixture, so a test can change it after the
        // holder is made.
        auto holder = std::make_unique<FormatModel>(model(), formatting, defaults);
        holder->setWaitsFor([this] { return ready; });
        return holder;
    }
    // One file in the folder is enough for the model to count as downloaded.
    void installFolder() { veltrin::testing::writeFile(folder + QStringLiteral("/config.json"), "{}"); }
    // Whether the runtime is open: it times the formatting of a text.
    bool runtimeOpen() { return QCoro::waitFor(formatting.format(QStringLiteral("two words"), 1s)).took.has_value(); }
    // The task is kept in a member so that a test can go on while it runs and later ask whether it
    // has finished.
    void start(FormatModel& holder) { downloading = holder.download(); }

    // The registry's model; a second registry stands for a later run.
    Model& model(Models& registry) { return registry(FormatModel::model, Downloader::Kind::format); }
    Model& model() { return model(models); }

    // The order of these members matters: each is built from ones above it, such as `defaults`
    // from `home` and `models` from the services. Destruction runs the other way, so `formatting`
    // goes before the counter and the hook its loader uses.
    veltrin::testing::ModelsHome support;
    QTemporaryDir home;
    QString folder = veltrin::testing::ModelsHome::support() + QStringLiteral("/format-v1");
    platform::Defaults defaults;
    veltrin::testing::ScriptedDownloader downloader;
    veltrin::testing::RecordingTelemetry telemetry;
    veltrin::testing::FakeClock clock;
    Models models { Model::Services { downloader, telemetry, clock }, support.routing() };
    int loads = 0;
    // Lets a test act inside the load, for example to hold it there; does nothing by default.
    std::function<void()> duringLoad = [] {};
    Formatting formatting { [this](const QString&) {
        ++loads;
        duringLoad();
        return lm::Context { std::make_unique<Weights>(), std::make_unique<Tokens>() };
    } };
    bool ready = true;
    QCoro::Task<> downloading;
};

TEST_F(FormatModelTest, AFreshInstallWaitsThenDownloadsAndOpens)
{
    // Closes the gate before the download is asked for, so the request has to wait.
    ready = false;
    auto holder = make();
    EXPECT_TRUE(holder->isOn());
    EXPECT_EQ(holder->state().phase(), Phase::missing);
    EXPECT_FALSE(holder->isBusy());

    start(*holder);
    // The empty call list proves something only once the pending events have run.
    veltrin::testing::drainEvents();
    EXPECT_TRUE(downloader.calls.empty());
    ready = true;
    // Changing `ready` notifies nobody; the holder asks its condition again when told to.
    holder->recheck();
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    const auto& call = *downloader.calls.front();
    EXPECT_EQ(call.kind, Downloader::Kind::format);
    EXPECT_EQ(call.model, QStringLiteral("format/v1"));
    EXPECT_EQ(call.into, folder);
    EXPECT_EQ(call.graphs, std::nullopt);
    EXPECT_EQ(holder->state(), ModelState::downloading(0));
    EXPECT_TRUE(holder->isBusy());

    call.report(0.5);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return holder->state() == ModelState::downloading(0.5); }));
    EXPECT_TRUE(holder->isBusy());

    // Holds the load open so that the loading phase can be observed. The future is shared because
    // `std::function` needs a copyable callable. The loader has to run off the test's thread, or
    // its wait would block the loop below. If an assertion returns early, destroying the promise
    // ends the wait as well.
    std::promise<void> release;
    auto released = release.get_future().share();
    duringLoad = [released] { released.wait(); };
    downloader.succeed();
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return holder->state().phase() == Phase::loading; }));
    EXPECT_TRUE(holder->isBusy());
    release.set_value();
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return holder->state().phase() == Phase::ready; }));
    EXPECT_FALSE(holder->isBusy());
    EXPECT_TRUE(runtimeOpen());
}

TEST_F(FormatModelTest, AModelOnDiskOnlyOpens)
{
    installFolder();
    auto holder = make();
    EXPECT_EQ(holder->state().phase(), Phase::downloaded);
    start(*holder);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return holder->state().phase() == Phase::ready; }));
    EXPECT_TRUE(downloader.calls.empty());
    // One load and no download call: files on disk are opened as they are.
    EXPECT_EQ(loads, 1);
}

TEST_F(FormatModelTest, SwitchedOffItClosesKeepsTheFilesAndReopensWhenOn)
{
    installFolder();
    auto holder = make();
    start(*holder);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return holder->state().phase() == Phase::ready; }));

    holder->setOn(false);
    EXPECT_EQ(holder->state().phase(), Phase::downloaded);
    EXPECT_EQ(defaults.boolean(FormatModel::key), false);
    // The phase changes at once, but the runtime closes later, hence the wait.
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return !runtimeOpen(); }));
    EXPECT_TRUE(QFileInfo::exists(folder));
    // While off, the text still gets its punctuation set: the comma after Chinese text becomes
    // full-width and loses its space. No time is reported, because no model ran.
    const auto off = QCoro::waitFor(holder->format(QStringLiteral("明天见, 好吗")));
    EXPECT_EQ(off, (Formatting::Result { QStringLiteral("明天见，好吗"), std::nullopt }));

    holder->setOn(true);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return holder->state().phase() == Phase::ready; }));
    EXPECT_TRUE(downloader.calls.empty());
    // The second load shows that switching off really dropped the runtime instead of hiding it.
    EXPECT_EQ(loads, 2);
}

TEST_F(FormatModelTest, StoredOffItNeitherDownloadsNorFormats)
{
    // Stored before the holder is made, so it starts switched off.
    defaults.set(FormatModel::key, false);
    auto holder = make();
    EXPECT_FALSE(holder->isOn());
    // Must finish by itself; a request left waiting while off would hang here.
    QCoro::waitFor(holder->download());
    EXPECT_TRUE(downloader.calls.empty());
    EXPECT_EQ(holder->state().phase(), Phase::missing);

    // The same value again writes nothing and changes nothing.
    int changes = 0;
    QObject::connect(holder.get(), &FormatModel::onChanged, [&] { ++changes; });
    // With the key removed, a needless write by `setOn` would show up as the key being back.
    defaults.remove(FormatModel::key);
    holder->setOn(false);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(defaults.contains(FormatModel::key));
}

TEST_F(FormatModelTest, RemovedDuringADownloadItStaysMissing)
{
    auto holder = make();
    start(*holder);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    // Stands for what an unfinished download leaves beside the final folder; removal has to clear
    // it too.
    veltrin::testing::writeFile(folder + QStringLiteral(".partial/model.json"), "{}");
    holder->remove();
    EXPECT_EQ(holder->state().phase(), Phase::missing);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral(".partial")));

    // The download ends well after the removal. Its result must be dropped: no folder appears,
    // nothing is loaded, and the phase stays missing.
    downloader.succeed();
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return downloading.isReady(); }));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(holder->state().phase(), Phase::missing);
    EXPECT_EQ(loads, 0);
}

TEST_F(FormatModelTest, FailuresAreLoggedAndEndMissing)
{
    auto holder = make();
    // The share already on disk, which the log entry has to repeat as "done".
    downloader.onDisk = 0.25;
    start(*holder);
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return downloader.calls.size() == 1; }));
    // The code 28 given here comes back in the log as "posix 28", without the folder's path.
    downloader.fail(std::make_exception_ptr(platform::FileError(QStringLiteral("write"), folder, 28)));
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return holder->state().phase() == Phase::missing; }));
    auto logged = telemetry.last(Verb::log);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->name, QStringLiteral("model download failed"));
    EXPECT_EQ(logged->level, TelemetrySink::Level::error);
    EXPECT_EQ(logged->properties.at(QStringLiteral("model")), TelemetrySink::Value(QStringLiteral("format/v1")));
    EXPECT_EQ(logged->properties.at(QStringLiteral("done")), TelemetrySink::Value::real(0.25));
    EXPECT_EQ(logged->properties.at(QStringLiteral("error")), TelemetrySink::Value(QStringLiteral("posix 28")));

    installFolder();
    Formatting broken([](const QString&) -> lm::Context { throw lm::LoadError("weights: lm_head is missing"); });
    // The first registry's model has already been through a failure, so a fresh one is needed to
    // find the folder just installed.
    Models later { Model::Services { downloader, telemetry, clock }, support.routing() };
    FormatModel failing(model(later), broken, defaults);
    ASSERT_EQ(failing.state().phase(), Phase::downloaded);
    QCoro::waitFor(failing.download());
    // The load fails after the download step has returned, so the phase is awaited separately.
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return failing.state().phase() == Phase::missing; }));
    logged = telemetry.last(Verb::log);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->name, QStringLiteral("model load failed"));
    EXPECT_EQ(logged->properties.at(QStringLiteral("error")), TelemetrySink::Value(QStringLiteral("lm 1")));
    // Files that cannot be opened are deleted, so that the next attempt starts with a download
    // instead of the same failure.
    EXPECT_FALSE(QFileInfo::exists(folder));
}

TEST(FormatModelBudget, GrowsThreeMillisecondsAWord)
{
    QString hundred;
    // Two white space characters separate neighbouring words, so counting separators instead of
    // words would give a wrong budget: 1000 ms plus 100 times 3 ms is 1300 ms.
    for (int i = 0; i < 100; ++i)
        hundred += QStringLiteral(" word\n");
    EXPECT_EQ(FormatModel::budget(hundred), 1300ms);
    EXPECT_EQ(FormatModel::budget(QString()), 1000ms);
}

// Covers what the fakes leave out: the default loader reading a folder, the real tokenizer, and a
// decoder that actually runs.
TEST(FormatModelTinyModel, OpensAndFormatsEndToEnd)
{
    veltrin::testing::ModelsHome support;
    QTemporaryDir home;
    const QString folder = veltrin::testing::ModelsHome::support() + QStringLiteral("/format-v1");
    veltrin::testing::TinyShape shape;
    shape.vocabulary = 151669;
    (void)veltrin::testing::writeTinyDecoder(folder, shape, 3);
    ASSERT_TRUE(QFile::copy(QStringLiteral(VELTRIN_LM_FIXTURES) + QStringLiteral("/tokenizer.json"),
        folder + QStringLiteral("/tokenizer.json")));
    platform::Defaults defaults(home.filePath(QStringLiteral("defaults.json")));
    veltrin::testing::ScriptedDownloader downloader;
    veltrin::testing::RecordingTelemetry telemetry;
    // Built without a loader of its own, unlike the fixture's, so the files in `folder` are really
    // read.
    Formatting formatting;
    veltrin::testing::FakeClock clock;
    Models models { Model::Services { downloader, telemetry, clock }, support.routing() };
    FormatModel holder(models(FormatModel::model, Downloader::Kind::format), formatting, defaults);
    QCoro::waitFor(holder.download());
    ASSERT_TRUE(veltrin::testing::waitUntil([&] { return holder.state().phase() == Phase::ready; }, 120s));
    // A model of random weights says nothing the acceptance test takes.
    const QString heard = QStringLiteral("so the meeting moved to tuesday");
    const auto result = QCoro::waitFor(holder.format(heard));
    // The rejected answer leaves the heard text as the result, while the time taken proves that
    // the model ran.
    EXPECT_EQ(result.text, heard);
    EXPECT_TRUE(result.took.has_value());
    // A rejected answer is not a failure, so nothing may be logged.
    EXPECT_TRUE(telemetry.records().empty());
}

} // namespace
