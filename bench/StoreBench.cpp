// The store's two costs that a user feels: keeping a 60 s take (a 2.88 MB
// audio.wav plus the record, end to end through "dataset.writes"), and one
// page of the history over 100,000 takes (which must walk the ZRECORDEDAT
// index rather than sort the table).

#include "platform/persistence/PersistentContainer.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <optional>

namespace {

using namespace veltrin;

const QDateTime origin(QDate(2025, 1, 2), QTime(9, 0), Qt::UTC);

// Runs `task` to its end on the main thread's event loop.
template <class T> T finish(QCoro::Task<T> task)
{
    std::optional<T> result;
    auto wrapper = [&]() -> QCoro::Task<> { result.emplace(co_await std::move(task)); };
    auto running = wrapper();
    while (!result)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return std::move(*result);
}

void KeepSixtySecondTake(benchmark::State& state)
{
    QTemporaryDir home;
    Dataset store(home.path());
    Dataset::Take take;
    take.audio = QByteArray(60 * 24000 * 2, '\x11');
    take.mode = QStringLiteral("Audio");
    take.output = QStringLiteral("a take of about sixty seconds of speech");
    take.duration = 60;
    qint64 n = 0;
    for (auto _ : state) {
        take.recordedAt = origin.addMSecs(++n);
        if (!finish(store.keep(take)))
            state.SkipWithError("keep stored nothing");
    }
    state.SetBytesProcessed(state.iterations() * take.audio.size());
}

void PageOverHundredThousandTakes(benchmark::State& state)
{
    QTemporaryDir home;
    Dataset store(home.path());
    constexpr int takes = 100000;
    {
        auto context = store.container()->newContext();
        for (int i = 0; i < takes; ++i) {
            Sample::Fields fields;
            fields.recordedAt = origin.addSecs(i * 60);
            fields.folder = QStringLiteral("take-%1").arg(i);
            fields.mode = QStringLiteral("Audio");
            fields.output = QStringLiteral("short");
            fields.appId = QStringLiteral("org.kde.kate");
            context->insert(std::make_shared<Sample>(fields));
        }
        context->save();
    }
    qint64 n = 0;
    for (auto _ : state) {
        // Deep pages as well as recent ones. Each page's records are dropped
        // before the next, so every page reads its rows from the file anew.
        const QDateTime before = origin.addSecs(((n++ * 7919) % takes) * 60);
        const auto page = store.page(before);
        benchmark::DoNotOptimize(page.size());
    }
}

BENCHMARK(KeepSixtySecondTake)->Unit(benchmark::kMillisecond)->Iterations(50)->UseRealTime();
BENCHMARK(PageOverHundredThousandTakes)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
