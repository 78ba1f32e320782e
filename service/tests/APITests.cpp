/*
 * Tests the token store on top of the keychain, and how API sorts its log lines and errors for the
 * log, telemetry and crash reports. The store tests run on a keychain in memory and look both at
 * what the store returns and at the item beneath it. The failure table gives single log lines to
 * API::failure, while the Repeats tests send a sequence through one object that counts, so the
 * order of their lines matters. The last test exchanges the shared crash reporter for a recording
 * one.
 */
#include "service/API.hpp"
#include "service/KeychainTokenStore.hpp"

#include "platform/crash/RecordingCrashReporter.hpp"
#include "platform/keychain/MemoryKeychain.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace veltrin;

TEST(KeychainTokenStore, keepsOneItemUnderTheSessionService)
{
    platform::MemoryKeychain keychain;
    KeychainTokenStore store(QStringLiteral("app.veltrin"), keychain);
    EXPECT_EQ(store.service(), QStringLiteral("app.veltrin.session"));

    // Clearing a store that holds nothing is allowed and leaves it empty.
    store.write(std::nullopt);
    EXPECT_EQ(store.read(), std::nullopt);
    store.write(QStringLiteral("rt-1"));
    // Replaces the first token instead of adding a second item. The ü takes two bytes in UTF-8, so
    // the check of the raw item below would notice another encoding.
    store.write(QStringLiteral("rt-ü"));
    EXPECT_EQ(store.read(), QStringLiteral("rt-ü"));
    const platform::KeychainRead item = keychain.read(QStringLiteral("app.veltrin.session"));
    EXPECT_EQ(item.data, QStringLiteral("rt-ü").toUtf8());
    store.write(std::nullopt);
    // Writing nothing removes the item; an empty value left behind would be found, not notFound.
    EXPECT_EQ(keychain.read(QStringLiteral("app.veltrin.session")).status, platform::KeychainStatus::notFound);
}

TEST(KeychainTokenStore, bytesThatAreNoUTF8AndFailuresReadAsNothing)
{
    platform::MemoryKeychain keychain;
    KeychainTokenStore store(QStringLiteral("app.veltrin"), keychain);
    // The bytes FF and FE occur nowhere in valid UTF-8. They are written past the store, straight
    // into the item it reads.
    keychain.write(store.service(), {}, QByteArray("\xff\xfe", 2));
    EXPECT_EQ(store.read(), std::nullopt);
    // A readable token is put in place first, so that the empty read below can come from the
    // failing keychain alone.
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

// The first word is the operation, the last two are duration and id, and the words between are the
// reason: "accountMe 503 120ms 5f0c" gives accountMe and 503. Error level alone is not enough, as
// the telemetryIngest and cancelled rows yield nothing. An empty error line still yields a
// failure, with both parts empty.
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
    // One object for the whole sequence, since the counts carry over from line to line.
    API::Repeats repeats;
    struct Line {
        Level level;
        const char* line;
        const char* written; // none: not told
        bool news = true; // telemetry hears of it
    };
    // Failures are counted per operation, so the telemetryIngest line does not disturb the
    // modelsCurrent streak. Its second and fourth failures are written with their count, the third
    // is dropped, and the retry notice in between is not counted. A new reason (503) starts
    // afresh, as does the 200, after which the same 503 is told again without a count.
    const Line lines[] = {
        { Level::error, "modelsCurrent timed out 30000ms a", "modelsCurrent timed out 30000ms a" },
        { Level::notice, "modelsCurrent timed out, again in 500ms a", nullptr },
        { Level::error, "modelsCurrent timed out 30001ms b", "modelsCurrent timed out 30001ms b (2 failures in a row)",
            false },
        { Level::error, "telemetryIngest timed out 30000ms c", "telemetryIngest timed out 30000ms c" },
        { Level::error, "modelsCurrent timed out 30002ms g", nullptr },
        { Level::error, "modelsCurrent timed out 30003ms h", "modelsCurrent timed out 30003ms h (4 failures in a row)",
            false },
        { Level::error, "modelsCurrent 503 12ms d", "modelsCurrent 503 12ms d" },
        { Level::info, "modelsCurrent 200 40ms e", "modelsCurrent 200 40ms e" },
        { Level::notice, "modelsCurrent 503, again in 500ms f", "modelsCurrent 503, again in 500ms f" },
        { Level::error, "modelsCurrent 503 12ms f", "modelsCurrent 503 12ms f" },
    };
    for (const Line& line : lines) {
        const std::optional<API::Repeats::Told> told = repeats.tell(line.level, QString::fromLatin1(line.line));
        const std::optional<API::Repeats::Told> expected = line.written
            ? std::optional(API::Repeats::Told { QString::fromLatin1(line.written), line.news })
            : std::nullopt;
        EXPECT_EQ(told, expected) << line.line;
    }
}

// Offline, a call failing every 30 s writes seven lines in its first hour.
TEST(APIRepeats, aLastingFailureIsToldAtEachPowerOfTwoOfItsCount)
{
    API::Repeats repeats;
    std::vector<int> told;
    // A call each 30 s makes 120 in an hour, which reaches 1, 2, 4, 8, 16, 32 and 64. Going on to
    // 200 adds 128 and stops short of 256.
    for (int call = 1; call <= 200; ++call) {
        if (repeats.tell(APILog::Level::error, QStringLiteral("telemetryIngest unreachable 3ms x")))
            told.push_back(call);
    }
    EXPECT_EQ(told, (std::vector<int> { 1, 2, 4, 8, 16, 32, 64, 128 }));
}

TEST(API, reportHandsOnlyBrokenContractsToTheCrashReporter)
{
    auto reporter = std::make_shared<platform::RecordingCrashReporter>();
    platform::CrashReporter::setShared(reporter);
    API::report(APIError::server(503));
    API::report(APIError::unreachable());
    API::report(APIError::contract(QStringLiteral("missing userId")));
    // The reporter is shared by the whole process, so it is taken out again before later tests
    // run. The local pointer keeps it alive for the check below.
    platform::CrashReporter::setShared(nullptr);
    EXPECT_EQ(reporter->messages(), QStringList { QStringLiteral("API contract broken: missing userId") });
}
