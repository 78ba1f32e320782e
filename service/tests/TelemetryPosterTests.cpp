/*
 * Tests how telemetry batches get from the outbox to the service, in three steps. A table fixes
 * which errors keep a batch for later and which drop it; one test posts directly and looks at the
 * request and the log; the last runs real outboxes over one folder, first against a failing
 * transport and then against an answering service. None of the clients has credentials or retries,
 * so one post is one request.
 */
#include "service/TelemetryPoster.hpp"

#include "service/API.hpp"

#include "core/Outbox.hpp"
#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "service/tests/ServiceTesting.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/FakeWallClock.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDir>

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

// `outcome` is called on the class with a ready-made error, so the rule is tested without a client
// or a request.
TEST_P(TelemetryPosterOutcome, passingFailuresKeepTheBatchOthersDropIt)
{
    EXPECT_EQ(TelemetryPoster::outcome(GetParam().error), GetParam().result);
}

// The 4xx rows show that the status alone does not decide by its class: 408 and 429 may pass with
// time, while 400 and 413 would come back for the same batch. A cancelled post counts as `later`,
// so stopping in the middle of a send does not lose the batch.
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
    // Without retries the single 429 scripted below is the outcome of the post, not a pause before
    // another attempt.
    TelemetryPoster poster(Client(
        service.url(), nullptr, Retry::none(), std::make_shared<platform::http::NetworkTransport>(), lines.log()));
    // The list of persons is given but empty, and the body still has to name it, as the check for
    // `"persons"` below shows.
    const Components::Schemas::TelemetryIngestRequest request { {}, {},
        std::vector<Components::Schemas::TelemetryPerson> {} };

    // Nothing is scripted for this first post: the fake's own answer to the path counts as
    // delivery.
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
    // The 429 is logged as an error, yet `API::failure` finds no failure in that line, so a failed
    // telemetry post does not turn into a failure to report.
    EXPECT_EQ(API::failure(lines.lines().back().level, lines.lines().back().line), std::nullopt);
}

// Offline, every start seals the rows of its run into one more batch: the
// outbox stays bounded all the same, and once the service answers, the
// batches earlier runs left are posted, oldest first, and removed.
TEST(TelemetryPoster, offlineStartsLeaveABoundedOutboxThatIsSentOnceTheServiceAnswers)
{
    TemporaryHome home;
    FakeWallClock clock(1'765'000'000'000, 1);
    platform::MemoryKeychain keychain;
    Outbox::Environment environment;
    // Lies under the temporary home, so the test starts with an outbox folder of its own.
    environment.folder = home.path() + QStringLiteral("/support/telemetry");
    environment.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    environment.locale = [] { return QStringLiteral("en_US"); };
    environment.timeZone = [] { return QStringLiteral("Europe/Berlin"); };
    environment.defaults = &platform::Defaults::standard();
    // The environment holds only pointers to the keychain and the clock, which therefore have to
    // outlive each outbox made from it.
    environment.keychain = &keychain;
    environment.deviceService = QStringLiteral("app.veltrin.device");
    environment.clock = &clock;
    // Sorted by file name. The checks at the end rely on that order being the order of age, with
    // the oldest batch first.
    const auto batchFiles
        = [&] { return QDir(environment.folder).entryList({ QStringLiteral("*.sending") }, QDir::Files, QDir::Name); };
    // One run: a row of its own, then the send loop's first pass.
    const auto run = [&](TelemetrySender& sender, const QString& row) {
        // A new outbox for each run, over the same folder, is what makes it a restart: rows of
        // earlier runs survive only as batch files.
        Outbox outbox(environment);
        // An empty row makes a run that only sends and adds no batch of its own.
        if (!row.isEmpty())
            outbox.event(row, {}, clock.millisecondsSince1970());
        auto pass = outbox.flush(sender);
        platform::complete(pass);
    };

    const auto offline = std::make_shared<ScriptedTransport>();
    TelemetryPoster unreachable(
        Client(QUrl(QStringLiteral("https://service.example")), nullptr, Retry::none(), offline, APILog::none()));
    // Must be larger than the outbox's cap, or no batch would be pushed out and the bound would go
    // untested.
    constexpr int starts = 100;
    for (int start = 0; start < starts; ++start) {
        // One failing step for each start is enough, since a pass ends at the first batch that has
        // to wait. The count of requests after the loop confirms it.
        offline->script({ ScriptedTransport::Step { .error = platform::http::TransportError::Code::other } });
        run(unreachable, QStringLiteral("run %1").arg(start));
        ASSERT_LE(batchFiles().size(), Outbox::batchCountCap) << "after start " << start;
    }
    EXPECT_EQ(offline->sent().size(), size_t(starts)) << "each start tried its oldest batch";
    // Taken before the answering run, which removes the files as it posts them.
    const QStringList kept = batchFiles();
    ASSERT_EQ(kept.size(), Outbox::batchCountCap);

    FakeService service;
    TelemetryPoster answering(Client(
        service.url(), nullptr, Retry::none(), std::make_shared<platform::http::NetworkTransport>(), APILog::none()));
    run(answering, {});
    EXPECT_TRUE(batchFiles().isEmpty());
    const auto& posted = service.requests();
    ASSERT_EQ(posted.size(), size_t(kept.size()));
    for (qsizetype batch = 0; batch < kept.size(); ++batch) {
        QString id = kept[batch];
        // A batch file is named by its identifier and this suffix; what is left must be the header
        // the service received.
        id.chop(int(qstrlen(".sending")));
        EXPECT_EQ(posted[batch].header("x-batch-id"), id.toUtf8());
        // The oldest batches are the ones dropped, so the first one kept belongs to start `starts
        // - batchCountCap`. If the cap were 20, batch 0 would hold `run 80` and batch 19 `run 99`.
        const int start = starts - Outbox::batchCountCap + int(batch);
        // The quotes belong to the searched text, so `run 8` cannot match inside `run 80`.
        EXPECT_TRUE(posted[batch].body.contains(QStringLiteral("\"run %1\"").arg(start).toUtf8())) << batch;
    }
}
