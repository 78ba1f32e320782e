// The sample uploader's cost: a store of 500 takes (480 KB of audio each)
// drained in one pass, and one take with a 256 MiB movie, both PUT to a
// loopback sink that hashes and drops what it receives. Each figure stands
// beside the same files PUT one after the other by a plain
// QNetworkAccessManager (the uploader's transport PUTs over libcurl) in the
// same run, once before the uploader and once after it
// (`reference_MB_per_s` is over the mean of the two times, the machine's
// load drifting meanwhile; `ratio`: the uploader's throughput over that
// reference; it also reads every file once more to hash it, makes two
// offers per take to the fake service in this process, and removes each
// uploaded take's folder). The fake service answers each take by its id, as
// the offers of consecutive takes overlap. `in_flight` is the most PUTs the
// sink had at once (1: one request in flight); `rss_growth_MiB` the growth of
// the peak resident memory during the case (the movie must stay far below
// its size). FiveHundredPutsAlone and A256MiBPutAlone PUT files of the same
// sizes straight through the uploads' transport, in one line, without the
// uploader (no hashing, offers or removals), beside the same plain PUTs: the
// transport's own part of the figures. Each case runs in a process of its
// own, so one case's peak is not the next one's; with --benchmark_out each
// writes a file of its own, named after the case.

#include "personal/Sending.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "service/APILog.hpp"
#include "service/TokenSource.hpp"
#include "store/Dataset.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/StreamingSink.hpp"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace {

using namespace veltrin;
using namespace std::chrono_literals;
using testing::FakeService;

class FixedToken final : public TokenSource {
public:
    QCoro::Task<std::optional<QString>> token(std::stop_token) override
    {
        co_return std::optional<QString>(QStringLiteral("t"));
    }
    QCoro::Task<std::optional<QString>> renew(QString, std::stop_token) override
    {
        co_return std::optional<QString>(QStringLiteral("t"));
    }
};

// Peak resident memory in KiB since the last reset.
qint64 peakResident()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stoll(line.substr(6));
    }
    return 0;
}

void resetPeakResident()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Turns the main thread's event loop until `condition` holds, asleep between
// its events (processEvents with a time bound never sleeps: it would spin
// here and take a processor from the uploader's threads). The tick wakes it
// for conditions that other threads change.
template <class Condition> void turnUntil(Condition condition)
{
    QTimer tick;
    tick.start(1);
    while (!condition())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Seconds for plain PUTs of `files` to the sink, one after the other.
double referencePuts(const QStringList& files, testing::StreamingSink& sink)
{
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    for (const QString& path : files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        QNetworkRequest request(sink.url().resolved(QUrl(QStringLiteral("/reference"))));
        request.setHeader(QNetworkRequest::ContentLengthHeader, file.size());
        QNetworkReply* reply = manager.put(request, &file);
        turnUntil([&] { return reply->isFinished(); });
        if (reply->error() != QNetworkReply::NoError)
            return -1;
        delete reply;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// The throughput of `bytes` sent in `seconds` beside the plain PUTs of the
// same files before and after (in seconds; negative: they failed).
void figures(benchmark::State& state, qint64 bytes, double seconds, double referenceBefore, double referenceAfter)
{
    const double reference = (referenceBefore + referenceAfter) / 2;
    state.counters["MB_per_s"] = double(bytes) / seconds / 1e6;
    state.counters["reference_before_MB_per_s"] = double(bytes) / referenceBefore / 1e6;
    state.counters["reference_after_MB_per_s"] = double(bytes) / referenceAfter / 1e6;
    state.counters["reference_MB_per_s"] = double(bytes) / reference / 1e6;
    state.counters["ratio"] = reference / seconds;
    if (referenceAfter < 0)
        state.SkipWithError("the plain PUTs failed");
}

// Keeps `takes` takes of `audio` bytes (and a movie of `movie` bytes, when
// not 0), drains them with the uploader, and reports beside the reference.
void drain(benchmark::State& state, int takes, qsizetype audio, qint64 movie)
{
    QTemporaryDir home;
    Dataset dataset(home.path());
    FakeService service;
    testing::StreamingSink sink;
    testing::FakeClock clock;
    for (int i = 0; i < takes; ++i) {
        Dataset::Take take;
        take.recordedAt = QDateTime::fromMSecsSinceEpoch(1767225600000 + i * 1000LL, Qt::UTC);
        take.mode = QStringLiteral("Audio");
        take.output = QStringLiteral("take");
        take.audio = QByteArray(audio, char(i));
        if (movie > 0) {
            const QString path = home.filePath(QStringLiteral("movie.mov"));
            QFile file(path);
            file.open(QIODevice::WriteOnly);
            const QByteArray block(1024 * 1024, 'm');
            for (qint64 written = 0; written < movie; written += block.size())
                file.write(block);
            take.video = path;
        }
        auto kept = dataset.keep(std::move(take));
        turnUntil([&] { return kept.isReady(); });
    }
    QStringList files;
    QDir samples(dataset.samples());
    for (const QString& folder : samples.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        for (const char* name : { "/audio.wav", "/video.mov" }) {
            if (QFile::exists(samples.filePath(folder) + QLatin1StringView(name)))
                files << samples.filePath(folder) + QLatin1StringView(name);
        }
    }
    const QByteArray put = sink.url().toEncoded() + "/bucket/track?X-Amz-Signature=s";
    const QByteArray tracks = movie > 0
        ? R"([{"track":"audio","url":")" + put + R"("},{"track":"video","url":")" + put + R"("}])"
        : R"([{"track":"audio","url":")" + put + R"("}])";
    // A take's first offer is answered pending with its uploads, a later one
    // uploaded (by the take's id: offers of two takes may cross).
    QSet<QString> offered;
    service.answer("/samples", [&offered, tracks](const FakeService::Recorded& request) {
        const QString id = QJsonDocument::fromJson(request.body).object().value(QStringLiteral("id")).toString();
        if (offered.contains(id))
            return FakeService::Answer::json(200, R"({"status":"uploaded","uploads":[]})");
        offered.insert(id);
        return FakeService::Answer::json(200, R"({"status":"pending","uploads":)" + tracks + "}");
    });

    // The plain PUTs go before the uploader and again after it, from second
    // names of the same files (the uploader removes the take folders), and
    // the reference is their mean: the machine is shared, and its load
    // drifts over a run.
    QStringList linked;
    const QString links = home.filePath(QStringLiteral("reference"));
    QDir().mkpath(links);
    qint64 bytes = 0;
    for (const QString& file : files) {
        bytes += QFileInfo(file).size();
        linked << links + u'/' + QString::number(linked.size());
        if (::link(QFile::encodeName(file).constData(), QFile::encodeName(linked.back()).constData()) != 0) {
            state.SkipWithError("the tracks cannot be linked for the reference");
            return;
        }
    }
    const double referenceBefore = referencePuts(linked, sink);
    const std::size_t referenced = sink.received().size();
    if (referenceBefore < 0) {
        state.SkipWithError("the plain PUTs failed");
        return;
    }

    for (auto _ : state) {
        resetPeakResident();
        const qint64 before = peakResident();
        QElapsedTimer timer;
        timer.start();
        Sending sending(dataset,
            Sending::Services { Client(service.url(), std::make_shared<FixedToken>(), Retry::none(),
                                    std::make_shared<platform::http::NetworkTransport>(), APILog::none()),
                std::make_shared<platform::http::NetworkTransport>(platform::http::NetworkTimeouts { 60s, 24h }),
                nullptr, nullptr, clock,
                [] { return std::optional(Components::Schemas::Account { QStringLiteral("u") }); } });
        platform::TaskHandle serving = platform::spawn(
            platform::MainQueue::shared(), [&](std::stop_token token) { return sending.serve(token); });
        turnUntil([&] { return clock.sleepers() == 1; });
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        serving.cancel();
        turnUntil([&] { return serving.isFinished(); });
        state.SetIterationTime(seconds);
        state.counters["rss_growth_MiB"] = double(peakResident() - before) / 1024;
        const std::size_t sent = sink.received().size() - referenced;
        figures(state, bytes, seconds, referenceBefore, referencePuts(linked, sink));
        state.counters["puts"] = double(sent);
        if (sent != std::size_t(files.size()))
            state.SkipWithError("not every track reached the sink");
    }
    state.counters["in_flight"] = sink.mostInFlight();
}

// `count` files of `size` bytes PUT in one line straight through the
// uploads' transport, without the uploader: the transport's own share of
// the uploader's figures.
void putAlone(benchmark::State& state, int count, qint64 size)
{
    QTemporaryDir home;
    testing::StreamingSink sink;
    QStringList files;
    for (int i = 0; i < count; ++i) {
        files << home.filePath(QString::number(i));
        QFile file(files.back());
        const QByteArray block(qsizetype(std::min<qint64>(size, 1024 * 1024)), char(i));
        if (!file.open(QIODevice::WriteOnly)) {
            state.SkipWithError("the files cannot be written");
            return;
        }
        for (qint64 written = 0; written < size; written += block.size())
            file.write(block);
    }
    const double referenceBefore = referencePuts(files, sink);
    if (referenceBefore < 0) {
        state.SkipWithError("the plain PUTs failed");
        return;
    }
    const QUrl url = QUrl::fromEncoded(sink.url().toEncoded() + "/bucket/track?X-Amz-Signature=s");
    platform::http::NetworkTransport transport(platform::http::NetworkTimeouts { 60s, 24h });
    for (auto _ : state) {
        resetPeakResident();
        const qint64 before = peakResident();
        const std::size_t referenced = sink.received().size();
        QElapsedTimer timer;
        timer.start();
        const auto line = platform::http::NetworkTransport::line();
        std::vector<QCoro::Task<platform::http::Exchange>> puts;
        for (const QString& path : files) {
            auto file = std::make_unique<QFile>(path);
            if (!file->open(QIODevice::ReadOnly))
                break;
            puts.push_back(transport.upload(url, {}, std::move(file), {}, line));
        }
        turnUntil([&] { return std::all_of(puts.begin(), puts.end(), [](const auto& put) { return put.isReady(); }); });
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        state.counters["rss_growth_MiB"] = double(peakResident() - before) / 1024;
        const std::size_t sent = sink.received().size() - referenced;
        figures(state, qint64(count) * size, seconds, referenceBefore, referencePuts(files, sink));
        state.counters["puts"] = double(sent);
        if (sent != std::size_t(count))
            state.SkipWithError("not every file reached the sink");
    }
}

void FiveHundredPutsAlone(benchmark::State& state)
{
    putAlone(state, 500, 480 * 1000);
}

void A256MiBPutAlone(benchmark::State& state)
{
    putAlone(state, 1, qint64(256) * 1024 * 1024);
}

void FiveHundredTakes(benchmark::State& state)
{
    drain(state, 500, 480 * 1000, 0);
}

void OneTakeWith256MiBMovie(benchmark::State& state)
{
    drain(state, 1, 480 * 1000, qint64(256) * 1024 * 1024);
}

BENCHMARK(FiveHundredTakes)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(OneTakeWith256MiBMovie)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(FiveHundredPutsAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();
BENCHMARK(A256MiBPutAlone)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    if (!std::any_of(arguments.begin(), arguments.end(),
            [](const QString& argument) { return argument.startsWith(QStringLiteral("--benchmark_filter")); })) {
        // Each case in a process of its own, and each with a file of its
        // own where figures are written to one: "figures.json" becomes
        // "figures.FiveHundredTakes.json" and so on.
        const QString out = QStringLiteral("--benchmark_out=");
        for (const char* name :
            { "FiveHundredTakes", "OneTakeWith256MiBMovie", "FiveHundredPutsAlone", "A256MiBPutAlone" }) {
            QStringList forCase;
            for (const QString& argument : arguments.mid(1)) {
                if (!argument.startsWith(out)) {
                    forCase << argument;
                    continue;
                }
                const QFileInfo file(argument.mid(out.size()));
                const QString suffix = file.suffix().isEmpty() ? QString() : u'.' + file.suffix();
                const QString path
                    = file.path() + u'/' + file.completeBaseName() + u'.' + QLatin1StringView(name) + suffix;
                forCase << out + path;
                std::cerr << "Figures of " << name << " go to " << path.toStdString() << '\n';
            }
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedChannels);
            child.start(app.applicationFilePath(),
                forCase << QStringLiteral("--benchmark_filter=^%1/").arg(QLatin1StringView(name)));
            child.waitForFinished(-1);
            if (child.exitCode() != 0)
                return child.exitCode();
        }
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
