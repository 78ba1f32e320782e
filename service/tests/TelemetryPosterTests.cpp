#include "service/TelemetryPoster.hpp"

#include "service/API.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "service/tests/ServiceTesting.hpp"
#include "tests/support/FakeService.hpp"

#include <gtest/gtest.h>

using namespace veltrin;
using namespace veltrin::testing;
using SendResult = TelemetrySender::SendResult;

struct PostCase {
    const char* name;
    APIError error;
    SendResult result;
};

class TelemetryPosterOutcome : public ::testing::TestWithParam<PostCase> { };

TEST_P(TelemetryPosterOutcome, passingFailuresKeepTheBatchOthersDropIt)
{
    EXPECT_EQ(TelemetryPoster::outcome(GetParam().error), GetParam().result);
}

INSTANTIATE_TEST_SUITE_P(Table, TelemetryPosterOutcome,
    ::testing::Values(PostCase { "timeout408", APIError::rejected(408), SendResult::later },
        PostCase { "tooMany429", APIError::rejected(429), SendResult::later },
        PostCase { "badRequest400", APIError::rejected(400), SendResult::refused },
        PostCase { "tooLarge413", APIError::rejected(413), SendResult::refused },
        PostCase { "server500", APIError::server(500), SendResult::later },
        PostCase { "contract", APIError::contract(QStringLiteral("x")), SendResult::refused },
        PostCase { "unreachable", APIError::unreachable(), SendResult::later },
        PostCase { "timedOut", APIError::timedOut(), SendResult::later },
        PostCase { "cancelled", APIError::cancelled(), SendResult::later },
        PostCase { "unauthenticated", APIError::unauthenticated(), SendResult::refused }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TelemetryPoster, postsTheBatchUnderItsIdentifierAndLogsNoTelemetryFailure)
{
    FakeService service;
    ApiLogCapture lines;
    TelemetryPoster poster(Client(
        service.url(), nullptr, Retry::none(), std::make_shared<platform::http::NetworkTransport>(), lines.log()));
    const Components::Schemas::TelemetryIngestRequest request { {}, {},
        std::vector<Components::Schemas::TelemetryPerson> {} };

    auto delivered = poster.post(QStringLiteral("1765000000000-abc"), request, {});
    EXPECT_EQ(platform::complete(delivered), SendResult::delivered);
    const auto& sent = service.requests().back();
    EXPECT_EQ(sent.path, QByteArray("/telemetry/ingest"));
    EXPECT_EQ(sent.header("x-batch-id"), QByteArray("1765000000000-abc"));
    EXPECT_EQ(sent.header("x-service"), QByteArray("macos"));
    EXPECT_TRUE(sent.body.contains("\"persons\""));

    service.script("/telemetry/ingest", { FakeService::Answer { 429 } });
    auto later = poster.post(QStringLiteral("b"), request, {});
    EXPECT_EQ(platform::complete(later), SendResult::later);
    ASSERT_FALSE(lines.lines().empty());
    EXPECT_EQ(lines.lines().back().level, APILog::Level::error);
    EXPECT_EQ(API::failure(lines.lines().back().level, lines.lines().back().line), std::nullopt);
}
