// What an update costs its user beyond the download: verifying the Ed25519
// signature of the whole archive before anything is unpacked (per archive
// size), and feeding a download's data reports through `Updates` (whose phase
// must change at most a hundred times however many reports arrive).

#include "app/updates/Updates.hpp"
#include "platform/updates/UpdateSignature.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sodium.h>

namespace {

using namespace veltrin;

// Writes the archive; false (the run skipped) when it cannot.
bool written(benchmark::State& state, const QString& path, const QByteArray& content)
{
    QFile file(path);
    // A short write counts as a failure too, so the size is compared. The local QFile closes on
    // return, which flushes its buffer before the caller reads the path again.
    if (file.open(QIODevice::WriteOnly) && file.write(content) == content.size())
        return true;
    state.SkipWithError("could not write the archive");
    return false;
}

void VerifyArchiveSignature(benchmark::State& state)
{
    // sodium_init gives 0 on the first call and 1 when already initialised, so only a negative
    // result is a failure, and the two archive benchmarks can run in either order.
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium did not initialise");
        return;
    }
    // The argument is in MiB: 16 << 20 is 16,777,216 bytes.
    const qint64 size = state.range(0) << 20;
    unsigned char pk[crypto_sign_PUBLICKEYBYTES], sk[crypto_sign_SECRETKEYBYTES], sig[crypto_sign_BYTES];
    crypto_sign_keypair(pk, sk);
    QByteArray content(size, '\0');
    randombytes_buf(content.data(), size_t(size));
    // The length pointer may be null because a detached Ed25519 signature always fills
    // crypto_sign_BYTES.
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(content.constData()), quint64(size), sk);
    // Removes the archive with its directory when the function returns, so it has to outlive the
    // timed loop.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.tar.gz"));
    if (!written(state, path, content))
        return;
    const QByteArray key(reinterpret_cast<const char*>(pk), sizeof pk);
    const QByteArray signature(reinterpret_cast<const char*>(sig), sizeof sig);
    for (auto _ : state) {
        if (!platform::UpdateSignature::verifiesFile(path, signature, key))
            state.SkipWithError("the signature did not verify");
    }
    // Both archive benchmarks report bytes this way, so their throughputs compare directly at
    // equal sizes.
    state.SetBytesProcessed(state.iterations() * size);
}

// The reference: the same file read and hashed with SHA-512 (the digest an
// Ed25519 check spends its time in) by libsodium alone.
void ReadAndHashArchiveAlone(benchmark::State& state)
{
    if (sodium_init() < 0) {
        state.SkipWithError("libsodium did not initialise");
        return;
    }
    const qint64 size = state.range(0) << 20;
    QByteArray content(size, '\0');
    randombytes_buf(content.data(), size_t(size));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("update.tar.gz"));
    if (!written(state, path, content))
        return;
    // One 1 MiB buffer serves every read. A 16 MiB archive takes 16 full reads, then one that
    // returns 0.
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    unsigned char digest[crypto_hash_sha512_BYTES];
    for (auto _ : state) {
        // Opened inside the timed loop because `verifiesFile` is given a path too, not an open
        // file.
        QFile archive(path);
        if (!archive.open(QIODevice::ReadOnly)) {
            state.SkipWithError("could not read the archive");
            // SkipWithError does not leave a range-based loop by itself, hence the return.
            return;
        }
        // Set up anew in each iteration, since the final call uses the state up.
        crypto_hash_sha512_state hashing;
        crypto_hash_sha512_init(&hashing);
        // Hashes the count actually read, not the buffer's size, as a read may fall short. Both 0
        // at the end of the file and -1 on an error end the loop.
        for (qint64 read; (read = archive.read(chunk.data(), chunk.size())) > 0;)
            crypto_hash_sha512_update(
                &hashing, reinterpret_cast<const unsigned char*>(chunk.constData()), quint64(read));
        crypto_hash_sha512_final(&hashing, digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(VerifyArchiveSignature)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadAndHashArchiveAlone)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);

// A driver's view of a download: one report per 16 KiB chunk of 128 MiB, to
// `target`, or without one to this driver's own reports, which do nothing.
class DownloadReports final : public platform::UpdaterUserDriver {
public:
    // Without a target the reference binds to this object, so `run` makes the same virtual calls
    // in both cases. A given target is not owned and must outlive this driver.
    explicit DownloadReports(platform::UpdaterUserDriver* target = nullptr)
        : m_target(target ? *target : *this)
    {
    }
    // Announces the download, then its length, then the data. The number of data reports is total
    // / chunk rounded up, each for a full chunk, so an uneven total is overshot by the last one. A
    // chunk of 0 would never end.
    void run(quint64 total, quint64 chunk)
    {
        m_target.showDownloadInitiated([] {});
        m_target.showDownloadDidReceiveExpectedContentLength(total);
        for (quint64 sent = 0; sent < total; sent += chunk)
            m_target.showDownloadDidReceiveData(chunk);
    }
    // The overrides drop the callbacks they are given without calling them. `run` reaches only the
    // three download methods.
    void showUpdatePermissionRequest(std::function<void(platform::UpdatePermissionResponse)>) override { }
    void showUserInitiatedUpdateCheck(std::function<void()>) override { }
    void showUpdateFound(
        const platform::UpdateItem&, platform::UpdateStage, std::function<void(platform::UpdateChoice)>) override
    {
    }
    void showUpdateNotFound(const platform::UpdaterError&, std::function<void()>) override { }
    void showUpdaterError(const platform::UpdaterError&, std::function<void()>) override { }
    void showDownloadInitiated(std::function<void()>) override { }
    void showDownloadDidReceiveExpectedContentLength(quint64) override { }
    void showDownloadDidReceiveData(quint64) override { }
    void showDownloadDidStartExtractingUpdate() override { }
    void showReadyToInstallAndRelaunch(std::function<void(platform::UpdateChoice)>) override { }
    void showInstallingUpdate(bool, std::function<void()>) override { }
    void showUpdateInstalledAndRelaunched(bool, std::function<void()>) override { }
    void dismissUpdateInstallation() override { }

private:
    platform::UpdaterUserDriver& m_target;
};

// Captures the driver `Updates` hands its updater.
class Capture final : public platform::UpdaterFactory {
public:
    std::unique_ptr<platform::Updater> make(const platform::Bundle&, const platform::Bundle&,
        platform::UpdaterUserDriver& driver, platform::UpdaterDelegate&) override
    {
        captured = &driver;
        return std::make_unique<Inert>();
    }
    // Not owned, and null until `make` has been called.
    platform::UpdaterUserDriver* captured = nullptr;

private:
    // Starts no check and reports nothing, so the driver hears only what `run` sends.
    class Inert final : public platform::Updater {
    public:
        bool canCheckForUpdates() const override { return false; }
        bool automaticallyChecksForUpdates() const override { return false; }
        void setAutomaticallyChecksForUpdates(bool) override { }
        std::optional<platform::UpdaterError> start() override { return std::nullopt; }
        void checkForUpdates() override { }
        void checkForUpdatesInBackground() override { }
    };
};

void DownloadProgressThroughUpdates(benchmark::State& state)
{
    // Declared before `updates` so that it is destroyed after it.
    Capture capture;
    // The factory is shared only while `Updates` is constructed, then cleared so that no pointer
    // to this local remains.
    platform::UpdaterFactory::setShared(&capture);
    Updates updates;
    platform::UpdaterFactory::setShared(nullptr);
    qint64 changes = 0;
    QObject::connect(&updates, &Updates::phaseChanged, [&] { ++changes; });
    // `captured` is set only if that construction called `make`. Were it null, the reports would
    // go to this driver itself and no phase change would be counted.
    DownloadReports reports(capture.captured);
    constexpr quint64 total = 128ull << 20;
    constexpr quint64 chunk = 16ull << 10;
    for (auto _ : state)
        reports.run(total, chunk);
    // 134,217,728 / 16,384 = 8192 reports per download.
    state.counters["reports"] = double(total / chunk);
    // `changes` adds up over all iterations, each a whole download, so it is divided by their
    // number.
    state.counters["phaseChangesPerDownload"] = double(changes) / double(state.iterations());
}

// The reference: the same reports made to a driver that does nothing.
void DownloadProgressToAnIdleDriver(benchmark::State& state)
{
    DownloadReports reports;
    constexpr quint64 total = 128ull << 20;
    constexpr quint64 chunk = 16ull << 10;
    for (auto _ : state)
        reports.run(total, chunk);
}

BENCHMARK(DownloadProgressThroughUpdates)->Unit(benchmark::kMillisecond);
BENCHMARK(DownloadProgressToAnIdleDriver)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // Stands before any benchmark constructs `Updates` and until the last has finished.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
