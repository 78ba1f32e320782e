// The store's costs that a user feels: keeping a 60 s take (a 2.88 MB
// audio.wav plus the record, end to end through "dataset.writes", with every
// sync that makes it survive a power cut), beside the bare cost of writing
// and syncing the same bytes on the same disk; opening the store with the
// sweep of leftover take folders over 100,000 take folders, beside the same
// open without them; and one page of the history over 100,000 takes (which
// must walk the ZRECORDEDAT index rather than sort the table).

#include "platform/persistence/PersistentContainer.hpp"
#include "store/Dataset.hpp"
#include "store/Sample.hpp"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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

using Clock = std::chrono::steady_clock;

double milliseconds(Clock::duration span)
{
    return std::chrono::duration<double, std::milli>(span).count();
}

// The value below which `share` of the sorted `values` lie.
double percentile(std::vector<double> values, double share)
{
    std::sort(values.begin(), values.end());
    const auto index = static_cast<size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values.at(std::min(index, values.size() - 1));
}

// The reference: write(2) the bytes into a new file, fsync(2) it, close it.
bool writeAndSync(const QString& path, const QByteArray& bytes)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return written && synced;
}

// Each iteration keeps one take and, in turn, writes and syncs the same 2.88
// MB of a WAV file bare, in the same folder: both see the disk alike.
void KeepSixtySecondTake(benchmark::State& state)
{
    QTemporaryDir home;
    Dataset store(home.path());
    Dataset::Take take;
    take.audio = QByteArray(60 * 24000 * 2, '\x11');
    take.mode = QStringLiteral("Audio");
    take.output = QStringLiteral("a take of about sixty seconds of speech");
    take.duration = 60;
    const QByteArray bare = QByteArray(44, '\0') + take.audio;
    QDir().mkpath(home.path() + QStringLiteral("/bare"));
    std::vector<double> keeps;
    std::vector<double> writes;
    qint64 n = 0;
    for (auto _ : state) {
        const Clock::time_point start = Clock::now();
        if (!writeAndSync(home.path() + QStringLiteral("/bare/%1.wav").arg(n), bare))
            state.SkipWithError("the bare write failed");
        const Clock::time_point written = Clock::now();
        take.recordedAt = origin.addMSecs(++n);
        if (!finish(store.keep(take)))
            state.SkipWithError("keep stored nothing");
        const Clock::time_point kept = Clock::now();
        writes.push_back(milliseconds(written - start));
        keeps.push_back(milliseconds(kept - written));
        state.SetIterationTime(std::chrono::duration<double>(kept - written).count());
    }
    state.SetBytesProcessed(state.iterations() * take.audio.size());
    state.counters["keep_median_ms"] = percentile(keeps, 0.5);
    state.counters["keep_p99_ms"] = percentile(keeps, 0.99);
    state.counters["bare_median_ms"] = percentile(writes, 0.5);
    state.counters["bare_p99_ms"] = percentile(writes, 0.99);
    state.counters["median_ratio"] = percentile(keeps, 0.5) / percentile(writes, 0.5);
}

// 100,000 takes with their folders, and 100 folders that unfinished keeps
// left (made anew before each open, an hour old). Without folders the same
// open is the reference.
void OpenOverHundredThousandTakeFolders(benchmark::State& state)
{
    const bool withFolders = state.range(0) != 0;
    QTemporaryDir home;
    constexpr int takes = 100000;
    constexpr int leftovers = 100;
    const QString samples = home.path() + QStringLiteral("/samples");
    {
        Dataset store(home.path());
        auto context = store.container()->newContext();
        QDir().mkpath(samples);
        for (int i = 0; i < takes; ++i) {
            Dataset::Take take;
            take.recordedAt = origin.addSecs(i * 60);
            take.mode = QStringLiteral("Audio");
            take.output = QStringLiteral("short");
            context->insert(std::make_shared<Sample>(take, QStringLiteral("take-%1").arg(i), QStringLiteral("UTC")));
            if (withFolders)
                QDir().mkdir(samples + QStringLiteral("/take-%1").arg(i));
        }
        context->save();
    }
    const QDateTime old = QDateTime::currentDateTimeUtc().addSecs(-2 * 60 * 60);
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; withFolders && i < leftovers; ++i) {
            const QString folder = samples + QStringLiteral("/left-%1").arg(i);
            QDir().mkdir(folder);
            QFile mark(folder + QStringLiteral("/keeping.partial"));
            mark.open(QIODevice::WriteOnly);
            mark.setFileTime(old, QFileDevice::FileModificationTime);
            mark.close();
            const timespec times[2] = { { old.toSecsSinceEpoch(), 0 }, { old.toSecsSinceEpoch(), 0 } };
            ::utimensat(AT_FDCWD, QFile::encodeName(folder).constData(), times, 0);
        }
        state.ResumeTiming();
        Dataset store(home.path());
        benchmark::DoNotOptimize(store.container().get());
    }
    if (withFolders && QDir(samples).count() != takes + 2)
        state.SkipWithError("the leftovers were not removed");
}

// The same page's rows read through the store, and (the reference, arg 0)
// straight through SQLite: one prepared query over the same file and index,
// every column of the 25 rows read.
void PageOverHundredThousandTakes(benchmark::State& state)
{
    const bool bare = state.range(0) == 0;
    QTemporaryDir home;
    Dataset store(home.path());
    constexpr int takes = 100000;
    {
        auto context = store.container()->newContext();
        for (int i = 0; i < takes; ++i) {
            Dataset::Take take;
            take.recordedAt = origin.addSecs(i * 60);
            take.mode = QStringLiteral("Audio");
            take.output = QStringLiteral("short");
            take.appId = QStringLiteral("org.kde.kate");
            context->insert(std::make_shared<Sample>(take, QStringLiteral("take-%1").arg(i), QStringLiteral("UTC")));
        }
        context->save();
    }
    qint64 n = 0;
    if (!bare) {
        for (auto _ : state) {
            // Deep pages as well as recent ones. Each page's records are dropped
            // before the next, so every page reads its rows from the file anew.
            const QDateTime before = origin.addSecs(((n++ * 7919) % takes) * 60);
            const auto page = store.page(before);
            benchmark::DoNotOptimize(page.size());
        }
        return;
    }
    sqlite3* database = nullptr;
    sqlite3_stmt* times = nullptr;
    sqlite3_stmt* query = nullptr;
    const QByteArray file = QFile::encodeName(home.path() + QStringLiteral("/dataset.store"));
    if (sqlite3_open_v2(file.constData(), &database, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK
        || sqlite3_prepare_v2(database, "SELECT ZRECORDEDAT FROM ZSAMPLE ORDER BY ZRECORDEDAT", -1, &times, nullptr)
            != SQLITE_OK
        || sqlite3_prepare_v2(database,
               "SELECT * FROM ZSAMPLE WHERE ZRECORDEDAT < ?1 ORDER BY ZRECORDEDAT DESC LIMIT 25", -1, &query, nullptr)
            != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(database));
        sqlite3_finalize(times);
        sqlite3_close(database);
        return;
    }
    std::vector<sqlite3_value*> recorded; // each take's stored time, oldest first
    while (sqlite3_step(times) == SQLITE_ROW)
        recorded.push_back(sqlite3_value_dup(sqlite3_column_value(times, 0)));
    sqlite3_finalize(times);
    for (auto _ : state) {
        sqlite3_bind_value(query, 1, recorded[size_t((n++ * 7919) % qint64(recorded.size()))]);
        int rows = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(query); ++column)
                benchmark::DoNotOptimize(sqlite3_column_blob(query, column));
            ++rows;
        }
        sqlite3_reset(query);
        benchmark::DoNotOptimize(rows);
    }
    for (sqlite3_value* value : recorded)
        sqlite3_value_free(value);
    sqlite3_finalize(query);
    sqlite3_close(database);
}

BENCHMARK(KeepSixtySecondTake)->Unit(benchmark::kMillisecond)->Iterations(50)->UseManualTime();
BENCHMARK(OpenOverHundredThousandTakeFolders)
    ->ArgName("folders")
    ->Arg(1)
    ->Arg(0)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10)
    ->UseRealTime();
BENCHMARK(PageOverHundredThousandTakes)->ArgName("store")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
