// The personal model's own costs, on one core:
// - AppliedRefresh: one refresh(false) whose model list is a "/models" body
//   with a report of 20 examples and 500 learned words, parsed and decoded
//   as the service's answer would be, then applied (the release with its
//   report, the stage, the telemetry, the lip-reading release), beside
//   BareParse, the JSON parse of the same body alone.
// - PrepareAndReadVideoInPlace: retry() (prepare() then readVideo()) once the
//   speech release is ready and the lip-reading release is on disk and
//   routed, beside BareSettle, one Routing::settle() over the same state.
// Run pinned: taskset -c 2 personal_model_bench.

#include "lipreading/VideoModel.hpp"
#include "lipreading/VideoReader.hpp"
#include "models/Routing.hpp"
#include "models/tests/ModelsHome.hpp"
#include "models/tests/ScriptedDownloader.hpp"
#include "personal/PersonalModel.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"
#include "service/Account.hpp"
#include "service/tests/AccountTesting.hpp"
#include "speech/AudioModel.hpp"
#include "speech/Nemotron.hpp"
#include "speech/tests/NemotronFolder.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/Finish.hpp"
#include "tests/support/RecordingTelemetry.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <benchmark/benchmark.h>

#include <memory>
#include <stdexcept>

namespace {

using namespace veltrin;
using namespace veltrin::testing;
namespace Schemas = Components::Schemas;

class IdleReader final : public VideoReader {
public:
    QCoro::Task<bool> warm(QString, platform::TaskPriority) override { co_return true; }
    void forget() override { }
};

// A sentence of `words` words with a fix every fifth word.
Schemas::ModelReport::ExamplesPayloadPayload example(int words)
{
    Schemas::ModelReport::ExamplesPayloadPayload made;
    for (int i = 0; i < words; ++i) {
        const QString word = QStringLiteral("word%1").arg(i);
        if (i % 5 == 2)
            made.replacements.push_back({ made.text.size(), made.text.size() + word.size(), word.toUpper() });
        made.text += word + u' ';
    }
    return made;
}

Schemas::Models listing(const QString& release, const QString& video)
{
    Schemas::ModelReport report { 1, 0.052, 0.031, 10, 1, {}, {} };
    for (int i = 0; i < 20; ++i)
        report.examples.push_back(example(24));
    for (int i = 0; i < 500; ++i)
        report.vocabulary.push_back({ QStringLiteral("term%1").arg(i), QStringLiteral("Term%1").arg(i), 500 - i });
    Schemas::PersonalModel speech { release, { Schemas::PersonalModel::StatusPayloadValue1::completed, {} }, 100 };
    speech.report = std::move(report);
    Schemas::PersonalModel lips { video, { Schemas::PersonalModel::StatusPayloadValue1::completed, {} }, 100 };
    lips.base = QStringLiteral("training/video/fast-1");
    return {
        { { QStringLiteral("audio/v3"), QStringLiteral("https://models.test/a") }, std::nullopt, std::move(speech) },
        { { QStringLiteral("video/v4"), QStringLiteral("https://models.test/v") }, std::nullopt, std::move(lips) },
        { QStringLiteral("format/v1"), QStringLiteral("https://models.test/f") },
        std::nullopt,
        std::nullopt,
        std::nullopt,
        Schemas::Personal { { Schemas::Personal::StatusPayloadValue1::completed, {} }, 100, { 300, 300 } },
    };
}

// The personal model over the real account, holders and registry, signed
// in, with readers that open the tiny streaming model.
struct World {
    World()
    {
        NemotronFolder folder;
        folder.prompts = R"({"auto": 5})";
        folder.write(tiny.filePath(QStringLiteral("reader")));
    }

    Account::Services accountServices()
    {
        return { credentials, Client(url, credentials, Retry::standard(), transport, APILog::none()),
            &platform::Defaults::standard(), QStringLiteral("veltrin"),
            [](QUrl) -> QCoro::Task<bool> { co_return true; }, [] {}, [](const APIError&) {} };
    }

    AudioRecognition::Build build()
    {
        return [this](const QString& release, platform::ComputeUnits units, Engine, const QString& name) {
            if (!QFileInfo(release).isDir())
                throw std::runtime_error("not on disk");
            return std::unique_ptr<Reader>(
                std::make_unique<Nemotron>(tiny.filePath(QStringLiteral("reader")), name, units));
        };
    }

    void endDownloads()
    {
        if (!downloader.calls.empty() && !downloader.calls.back()->ended)
            downloader.succeed();
    }

    ModelsHome home;
    // Signed in before the account reads its stored copy.
    bool signedIn
        = (platform::Defaults::standard().set(QStringLiteral("account"), QByteArrayLiteral("{\"userId\":\"u-1\"}")),
            true);
    QTemporaryDir tiny;
    FakeClock clock;
    UseFakeClock useClock { clock };
    ScriptedDownloader downloader;
    RecordingTelemetry telemetry;
    Models models { Model::Services { downloader, telemetry, clock }, home.routing() };
    QUrl url { QStringLiteral("http://127.0.0.1:9") };
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
    std::shared_ptr<Credentials> credentials = Credentials::make(url, std::make_shared<MemoryTokenStore>(),
        Retry::standard(), transport, APILog::none(), &QDateTime::currentMSecsSinceEpoch);
    Account account { accountServices(), telemetry };
    AudioRecognition audio { platform::Defaults::standard(), home.routing(), build() };
    AudioModel audioModel { audio, models, build() };
    IdleReader reader;
    VideoModel videoModel { models, reader };
    QByteArray body = platform::json::write(listing(QStringLiteral("r1"), QStringLiteral("v1")).encode());
    PersonalModel personal { PersonalModel::Services { account, audioModel, videoModel, models, downloader,
        home.catalog(), telemetry, platform::Defaults::standard(), clock, [this]() -> QCoro::Task<Schemas::Models> {
            co_return Schemas::Models::decode(platform::json::parse(body));
        } } };
};

void BareParse(benchmark::State& state)
{
    World world;
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::json::parse(world.body));
    state.counters["body_KiB"] = double(world.body.size()) / 1024;
}

void AppliedRefresh(benchmark::State& state)
{
    World world;
    for (auto _ : state) {
        finish(world.personal.refresh(false));
        state.PauseTiming();
        drainEvents(); // the release work it spawns, which waits for download()
        state.ResumeTiming();
    }
    if (!world.personal.hasReport())
        state.SkipWithError("the release was not applied");
}

// The speech release ready and the lip-reading release on disk and routed.
void inPlace(World& world)
{
    QCoro::Task<> work = world.personal.download();
    while (!world.personal.isReady() || world.models.all().count(QStringLiteral("v1")) == 0
        || !world.models.all().at(QStringLiteral("v1"))->isOnDisk()) {
        world.endDownloads();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    finish(std::move(work));
    for (int round = 0; round < 3; ++round) {
        QThreadPool::globalInstance()->waitForDone();
        drainEvents();
    }
}

void PrepareAndReadVideoInPlace(benchmark::State& state)
{
    World world;
    inPlace(world);
    for (auto _ : state)
        finish(world.personal.retry());
    if (platform::Defaults::standard().string(QStringLiteral("videoModel")) != QStringLiteral("v1"))
        state.SkipWithError("the lip-reading release is not routed");
}

void BareSettle(benchmark::State& state)
{
    World world;
    inPlace(world);
    for (auto _ : state) {
        Routing::settle();
        drainEvents();
    }
}

} // namespace

BENCHMARK(BareParse)->Unit(benchmark::kMillisecond);
BENCHMARK(AppliedRefresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BareSettle)->Unit(benchmark::kMicrosecond);
BENCHMARK(PrepareAndReadVideoInPlace)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
