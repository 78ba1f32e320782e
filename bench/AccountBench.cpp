// The account's hot paths: making a browser sign-in attempt and reading its
// callback (secure random, SHA-256, URL building), a token() call that finds
// a fresh token (two hops onto the token holder's queue and back), and the
// outbox's listing with its size cap over 500 batch files; each beside the
// same work done bare in the same run (the random bytes, digest and URL
// alone; two bare hops onto a serial queue and back; Qt's listing of the
// same folder with its sizes).

#include "core/Outbox.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/core/Paths.hpp"
#include "platform/core/WallClock.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "service/Credentials.hpp"
#include "service/SignIn.hpp"
#include "tests/support/FakeService.hpp"

#include "platform/http/NetworkTransport.hpp"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <benchmark/benchmark.h>

namespace {

using namespace veltrin;

void SignInAttemptAndCallback(benchmark::State& state)
{
    const QUrl server(QStringLiteral("https://api.example.org"));
    for (auto _ : state) {
        const SignIn attempt(server);
        QUrl callback(QStringLiteral("veltrin://auth/return"));
        callback.setQuery(QStringLiteral("code=c-1&state=") + attempt.state);
        benchmark::DoNotOptimize(attempt.code(callback));
    }
}
BENCHMARK(SignInAttemptAndCallback);

// The reference: two 32-byte secrets from the system's generator, one SHA-256
// and one URL with its query, made bare.
void SecretsDigestAndURLAlone(benchmark::State& state)
{
    for (auto _ : state) {
        QByteArray secrets(64, Qt::Uninitialized);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(secrets.data()), 16);
        const QByteArray digest = QCryptographicHash::hash(
            secrets.first(32).toBase64(QByteArray::Base64UrlEncoding), QCryptographicHash::Sha256);
        QUrl url(QStringLiteral("https://api.example.org/identity/oauth2/authorize"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("code_challenge"),
            QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)));
        query.addQueryItem(QStringLiteral("state"), QString::fromLatin1(secrets.last(32).toHex()));
        url.setQuery(query);
        benchmark::DoNotOptimize(url.toString());
    }
}
BENCHMARK(SecretsDigestAndURLAlone);

class MemoryStore final : public TokenStore {
public:
    std::optional<QString> read() override { return token; }
    void write(const std::optional<QString>& value) override { token = value; }
    std::optional<QString> token;
};

template <typename T> T finish(QCoro::Task<T>& task)
{
    while (!task.isReady())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    std::optional<T> value;
    [](QCoro::Task<T>& t, std::optional<T>& out) -> QCoro::Task<> { out.emplace(co_await t); }(task, value);
    return std::move(*value);
}

void FreshTokenCall(benchmark::State& state)
{
    testing::FakeService service;
    auto credentials = Credentials::make(service.url(), std::make_shared<MemoryStore>(), Retry::none(),
        std::make_shared<platform::http::NetworkTransport>(), APILog::none(), &QDateTime::currentMSecsSinceEpoch);
    const SignIn attempt = credentials->begin();
    QUrl callback(QStringLiteral("veltrin://auth/return"));
    callback.setQuery(QStringLiteral("code=c-1&state=") + attempt.state);
    auto signIn = credentials->signIn(attempt, callback);
    finish(signIn);
    for (auto _ : state) {
        auto token = credentials->token();
        benchmark::DoNotOptimize(finish(token));
    }
}
BENCHMARK(FreshTokenCall)->UseRealTime();

// The reference: two bare hops onto a serial queue and back, awaited the same way.
void TwoBareHopsOntoAQueue(benchmark::State& state)
{
    platform::SerialQueue holder { QStringLiteral("bench.holder") };
    for (auto _ : state) {
        auto hops = [&holder]() -> QCoro::Task<int> {
            auto first = [] { return 1; };
            const int one = co_await platform::runOn(holder, std::move(first));
            auto second = [] { return 2; };
            const int two = co_await platform::runOn(holder, std::move(second));
            co_return one + two;
        }();
        benchmark::DoNotOptimize(finish(hops));
    }
}
BENCHMARK(TwoBareHopsOntoAQueue)->UseRealTime();

void OutboxListingOf500Batches(benchmark::State& state)
{
    QTemporaryDir home;
    platform::Paths::overrideRoot(home.path());
    platform::MemoryKeychain keychain;
    Outbox::Environment env;
    env.folder = home.path() + QStringLiteral("/telemetry");
    env.osVersion = QStringLiteral("bench");
    env.locale = [] { return QStringLiteral("en_US"); };
    env.timeZone = [] { return QStringLiteral("UTC"); };
    env.defaults = &platform::Defaults::standard();
    env.keychain = &keychain;
    env.deviceService = QStringLiteral("bench.device");
    env.clock = &platform::WallClock::shared();
    QDir().mkpath(env.folder);
    for (int i = 0; i < 500; ++i) {
        QFile batch(
            env.folder + QStringLiteral("/%1-00000000-0000-4000-8000-000000000000.sending").arg(1765000000000 + i));
        if (batch.open(QIODevice::WriteOnly))
            batch.write(QByteArray(9'000, 'x'));
    }
    Outbox outbox(env);
    for (auto _ : state)
        benchmark::DoNotOptimize(outbox.batches());
    state.counters["kept"] = double(outbox.batches().size());
}
BENCHMARK(OutboxListingOf500Batches);

// The reference: Qt's listing of the same 500 files with their sizes.
void ListingOf500FilesAlone(benchmark::State& state)
{
    QTemporaryDir home;
    const QString folder = home.path() + QStringLiteral("/telemetry");
    QDir().mkpath(folder);
    for (int i = 0; i < 500; ++i) {
        QFile batch(folder + QStringLiteral("/%1-00000000-0000-4000-8000-000000000000.sending").arg(1765000000000 + i));
        if (batch.open(QIODevice::WriteOnly))
            batch.write(QByteArray(9'000, 'x'));
    }
    for (auto _ : state) {
        qint64 bytes = 0;
        for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files, QDir::Name))
            bytes += file.size();
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(ListingOf500FilesAlone);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
