#include "service/API.hpp"
#include "service/KeychainTokenStore.hpp"

#include "platform/crash/RecordingCrashReporter.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace veltrin;

TEST(KeychainTokenStore, keepsOneItemUnderTheSessionService)
{
    platform::MemoryKeychain keychain;
    KeychainTokenStore store(QStringLiteral("app.veltrin"), keychain);
    EXPECT_EQ(store.service(), QStringLiteral("app.veltrin.session"));

    store.write(std::nullopt);
    EXPECT_EQ(store.read(), std::nullopt);
    store.write(QStringLiteral("rt-1"));
    store.write(QStringLiteral("rt-ü"));
    EXPECT_EQ(store.read(), QStringLiteral("rt-ü"));
    const platform::KeychainRead item = keychain.read(QStringLiteral("app.veltrin.session"));
    EXPECT_EQ(item.data, QStringLiteral("rt-ü").toUtf8());
    store.write(std::nullopt);
    EXPECT_EQ(keychain.read(QStringLiteral("app.veltrin.session")).status, platform::KeychainStatus::notFound);
}

TEST(KeychainTokenStore, bytesThatAreNoUTF8AndFailuresReadAsNothing)
{
    platform::MemoryKeychain keychain;
    KeychainTokenStore store(QStringLiteral("app.veltrin"), keychain);
    keychain.write(store.service(), {}, QByteArray("\xff\xfe", 2));
    EXPECT_EQ(store.read(), std::nullopt);
    store.write(QStringLiteral("rt-1"));
    keychain.setFailing(true);
    EXPECT_EQ(store.read(), std::nullopt);
}

struct LogCase {
    const char* name;
    APILog::Level level;
    QString line;
    std::optional<API::Failure> failure;
};

class APILogFailures : public ::testing::TestWithParam<LogCase> { };

TEST_P(APILogFailures, onlyErrorLinesOfOtherCallsReachTelemetry)
{
    EXPECT_EQ(API::failure(GetParam().level, GetParam().line), GetParam().failure);
}

INSTANTIATE_TEST_SUITE_P(Table, APILogFailures,
    ::testing::Values(LogCase { "server", APILog::Level::error, QStringLiteral("accountMe 503 120ms 5f0c"),
                          API::Failure { QStringLiteral("accountMe"), QStringLiteral("503") } },
        LogCase { "timedOut", APILog::Level::error, QStringLiteral("modelsCurrent timed out 30000ms ab"),
            API::Failure { QStringLiteral("modelsCurrent"), QStringLiteral("timed out") } },
        LogCase { "contractSpacesCollapse", APILog::Level::error,
            QStringLiteral("samplesAccept contract broken:  bad   body 3ms id"),
            API::Failure { QStringLiteral("samplesAccept"), QStringLiteral("contract broken: bad body") } },
        LogCase {
            "documentedStatusIsInfo", APILog::Level::info, QStringLiteral("invitesInviter 404 8ms id"), std::nullopt },
        LogCase { "retryNotice", APILog::Level::notice, QStringLiteral("accountMe again in 500ms id"), std::nullopt },
        LogCase { "telemetryPost", APILog::Level::error, QStringLiteral("telemetryIngest 503 9ms id"), std::nullopt },
        LogCase { "cancelled", APILog::Level::error, QStringLiteral("accountMe cancelled 2ms id"), std::nullopt },
        LogCase { "empty", APILog::Level::error, QString(), API::Failure { QString(), QString() } }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(APIRepeats, tellALastingFailureOnceAndAgainWhenItChangesOrAfterAnAnswer)
{
    using Level = APILog::Level;
    API::Repeats repeats;
    const std::pair<Level, const char*> lines[] = {
        { Level::error, "modelsCurrent timed out 30000ms a" },
        { Level::notice, "modelsCurrent timed out, again in 500ms a" },
        { Level::error, "modelsCurrent timed out 30001ms b" },
        { Level::error, "telemetryIngest timed out 30000ms c" },
        { Level::error, "modelsCurrent 503 12ms d" },
        { Level::info, "modelsCurrent 200 40ms e" },
        { Level::notice, "modelsCurrent 503, again in 500ms f" },
        { Level::error, "modelsCurrent 503 12ms f" },
    };
    std::vector<bool> told;
    for (const auto& [level, line] : lines)
        told.push_back(repeats.tells(level, QString::fromLatin1(line)));
    EXPECT_EQ(told, (std::vector<bool> { true, false, false, true, true, true, true, true }));
}

TEST(API, reportHandsOnlyBrokenContractsToTheCrashReporter)
{
    auto reporter = std::make_shared<platform::RecordingCrashReporter>();
    platform::CrashReporter::setShared(reporter);
    API::report(APIError::server(503));
    API::report(APIError::unreachable());
    API::report(APIError::contract(QStringLiteral("missing userId")));
    platform::CrashReporter::setShared(nullptr);
    EXPECT_EQ(reporter->messages(), QStringList { QStringLiteral("API contract broken: missing userId") });
}
