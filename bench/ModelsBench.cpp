// What a model download costs: a 200 MiB archive fetched over loopback in 7
// ranged parts (two batches of at most four), then unpacked, against one
// plain QNetworkAccessManager GET of the same file from the same storage.
//
// The storage runs in a child process, so the figures are the downloader's
// own: throughput as a ratio to the bare GET, and the growth of the peak
// resident memory during the fetch, which should stay within four parts in
// memory plus one in transit (160 MiB). The plain batch of four ranged GETs
// is the library's own cost for the same parts.
//
// What the network layer holds besides the parts shows in the growth: each
// reply's bound on what Qt's HTTP thread reads ahead must reach that thread,
// or it reads every part whole into blocks that its heap keeps (glibc raises
// its mmap threshold after the first large block is freed, so later ones come
// from the heap). MALLOC_MMAP_THRESHOLD_=65536 shows the figure without that
// heap's keeping.

#include "models/Bucket.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Paths.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/FakeStorage.hpp"
#include "tests/support/ZipWriter.hpp"

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace veltrin;
using Clock = std::chrono::steady_clock;

constexpr qint64 archiveData = 200 * 1024 * 1024;

QByteArray archive()
{
    QByteArray data(archiveData, Qt::Uninitialized);
    quint64 state = 0x9E3779B97F4A7C15ull;
    auto* words = reinterpret_cast<quint64*>(data.data());
    for (qint64 i = 0; i < archiveData / 8; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        words[i] = state;
    }
    return testing::zip({ testing::ZipEntry::file(QStringLiteral("weights.bin"), data) }, true);
}

// Serves the archive until killed; writes its port to `pipe`.
[[noreturn]] void serveStorage(int argc, char** argv, int pipe)
{
    QCoreApplication app(argc, argv);
    testing::FakeStorage storage(archive());
    const QByteArray port = QByteArray::number(storage.url().port()) + '\n';
    (void)::write(pipe, port.constData(), size_t(port.size()));
    ::close(pipe);
    app.exec();
    std::_Exit(0);
}

qint64 statusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::stoll(line.substr(std::string(field).size()));
    }
    return 0;
}

void resetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

QCoro::Task<> fetchOnce(Bucket& bucket, QString into, bool& done, std::exception_ptr& failure)
{
    try {
        co_await bucket.fetch(
            Downloader::Kind::audio, QStringLiteral("audio/v3"), std::move(into), std::nullopt, [](double) {}, {});
    } catch (...) {
        failure = std::current_exception();
    }
    done = true;
}

int storagePort = 0;

void DownloadAgainstBareGet(benchmark::State& state)
{
    QTemporaryDir home;
    platform::Paths::overrideRoot(home.path());
    platform::Defaults::resetStandard();
    QUrl address;
    address.setScheme(QStringLiteral("http"));
    address.setHost(QStringLiteral("127.0.0.1"));
    address.setPort(storagePort);
    address.setPath(QStringLiteral("/models/archive.zip"));
    address.setQuery(QStringLiteral("sig=1"));

    testing::FakeService service;
    const QByteArray list = R"({"audio":{"public":{"id":"audio/v3","url":")" + address.toEncoded()
        + R"("}},"video":{"public":{"id":"video/v4","url":"https://v"}},"format":{"id":"format/v1","url":"https://f"}})";
    const auto transport = std::make_shared<platform::http::NetworkTransport>(
        platform::http::NetworkTimeouts { std::chrono::minutes(10), std::chrono::minutes(10) });
    Bucket bucket(Client(service.url(), nullptr, Retry::none(), transport, APILog::none()), transport);

    // The library alone: one batch of four 32 MiB ranges as plain GETs at once.
    qint64 plainBatchKiB = 0;
    {
        QNetworkAccessManager manager;
        resetPeak();
        const qint64 before = statusKiB("VmRSS:");
        std::vector<QNetworkReply*> replies;
        std::vector<QByteArray> parts;
        for (qint64 part = 0; part < Bucket::partsAtOnce; ++part) {
            QNetworkRequest request(address);
            request.setRawHeader("Accept-Encoding", "identity");
            request.setRawHeader("Range",
                "bytes=" + QByteArray::number(part * Bucket::partSize) + '-'
                    + QByteArray::number((part + 1) * Bucket::partSize - 1));
            replies.push_back(manager.get(request));
        }
        for (QNetworkReply* reply : replies) {
            while (!reply->isFinished())
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            parts.push_back(reply->readAll());
            delete reply;
        }
        plainBatchKiB = statusKiB("VmHWM:") - before;
    }

    Clock::duration fetching {};
    Clock::duration bare {};
    qint64 peakGrowthKiB = 0;
    for (auto _ : state) {
        service.script("/models", { testing::FakeService::Answer::json(200, list) });
        const QString into = home.path() + QStringLiteral("/model-") + QString::number(state.iterations());
        resetPeak();
        const qint64 before = statusKiB("VmRSS:");
        bool done = false;
        std::exception_ptr failure;
        const auto start = Clock::now();
        auto task = fetchOnce(bucket, into, done, failure);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto middle = Clock::now();
        peakGrowthKiB = std::max(peakGrowthKiB, statusKiB("VmHWM:") - before);
        if (failure || QFileInfo(into + QStringLiteral("/weights.bin")).size() != archiveData) {
            state.SkipWithError("the download failed");
            break;
        }

        QNetworkAccessManager manager;
        QNetworkRequest request(address);
        request.setRawHeader("Accept-Encoding", "identity");
        const auto bareStart = Clock::now();
        QNetworkReply* reply = manager.get(request);
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(reply->readAll());
        reply->deleteLater();
        const auto end = Clock::now();
        fetching += middle - start;
        bare += end - bareStart;
    }
    const double seconds = std::chrono::duration<double>(fetching).count() / double(state.iterations());
    const double bareSeconds = std::chrono::duration<double>(bare).count() / double(state.iterations());
    state.counters["fetch_MiB_per_s"] = double(archiveData) / (1024.0 * 1024.0) / seconds;
    state.counters["bare_get_MiB_per_s"] = double(archiveData) / (1024.0 * 1024.0) / bareSeconds;
    state.counters["throughput_ratio"] = bareSeconds / seconds;
    state.counters["peak_rss_growth_MiB"] = double(peakGrowthKiB) / 1024.0;
    state.counters["peak_limit_MiB"] = 160;
    state.counters["plain_batch_peak_rss_growth_MiB"] = double(plainBatchKiB) / 1024.0;
    platform::Paths::overrideRoot({});
}

BENCHMARK(DownloadAgainstBareGet)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    int pipes[2];
    if (::pipe(pipes) != 0)
        return 1;
    const pid_t storage = ::fork();
    if (storage == 0) {
        ::close(pipes[0]);
        serveStorage(argc, argv, pipes[1]);
    }
    ::close(pipes[1]);
    char port[16] {};
    for (size_t read = 0; read < sizeof port - 1;) {
        const ssize_t got = ::read(pipes[0], port + read, sizeof port - 1 - read);
        if (got <= 0)
            break;
        read += size_t(got);
    }
    storagePort = std::atoi(port);

    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    ::kill(storage, SIGTERM);
    ::waitpid(storage, nullptr, 0);
    return storagePort > 0 ? 0 : 1;
}
