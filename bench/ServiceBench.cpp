// What the client's whole chain costs over a bare network request: one
// `modelsCurrent` through the client (request building, the five-link chain,
// the network thread, decoding the model list) against a bare
// QNetworkAccessManager GET of the same answer, both against the fake
// service on loopback. The figure that matters is the ratio.

#include "platform/http/NetworkTransport.hpp"
#include "service/Client.hpp"
#include "tests/support/FakeService.hpp"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace veltrin;
using Clock = std::chrono::steady_clock;

template <typename T> void await(const QCoro::Task<T>& task)
{
    while (!task.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void ChainAgainstBareGet(benchmark::State& state)
{
    testing::FakeService service;
    const Client client(
        service.url(), nullptr, Retry::none(), std::make_shared<platform::http::NetworkTransport>(), APILog::none());
    QNetworkAccessManager manager;
    QUrl models = service.url();
    models.setPath(QStringLiteral("/models"));

    Clock::duration throughClient {};
    Clock::duration bare {};
    for (auto _ : state) {
        const auto start = Clock::now();
        auto task = client.modelsCurrent();
        await(task);
        const auto middle = Clock::now();
        QNetworkReply* reply = manager.get(QNetworkRequest(models));
        while (!reply->isFinished())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        benchmark::DoNotOptimize(reply->readAll());
        reply->deleteLater();
        const auto end = Clock::now();
        throughClient += middle - start;
        bare += end - middle;
    }
    const auto micros = [&](Clock::duration total) {
        return std::chrono::duration<double, std::micro>(total).count() / double(state.iterations());
    };
    state.counters["client_us"] = micros(throughClient);
    state.counters["bare_us"] = micros(bare);
    state.counters["ratio"] = micros(throughClient) / micros(bare);
}

BENCHMARK(ChainAgainstBareGet)->Unit(benchmark::kMicrosecond)->Iterations(2000);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
