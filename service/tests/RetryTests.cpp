/*
 * Runs typed calls of the assembled Client against a scripted transport and a fake clock, and
 * checks how often a request is sent, how long the waits are, which error comes out and what is
 * logged. Each table row names an operation, which call() turns into a client method. The test's
 * own sleep function records each wait and moves the clock, and the expected log lines are then
 * built from those recorded waits. The cancellation row keeps the standard sleep so that there is
 * a wait to interrupt. Two smaller tests check the backoff range and the logging middleware alone.
 */
#include "service/Client.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "service/APIError.hpp"
#include "service/LoggingMiddleware.hpp"
#include "service/tests/ServiceTesting.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeService.hpp"

#include <gtest/gtest.h>

#include <ostream>

using namespace veltrin;
using namespace veltrin::testing;
using platform::http::TransportError;
using Step = ScriptedTransport::Step;
using Level = APILog::Level;
using namespace std::chrono_literals;

namespace {

// Takes text and not a number, so that a row can also pass a date.
platform::http::Fields retryAfter(const char* seconds)
{
    return { { QStringLiteral("Retry-After"), QString::fromLatin1(seconds) } };
}

// A successful typed call has to decode a body, so the answer is borrowed from FakeService. The
// method and path must be a pair it has an answer for, as the result is used unchecked.
Step ok(const char* method, const char* path)
{
    const auto answer = FakeService::standardAnswer(method, path);
    return { answer->status, { { QStringLiteral("Content-Type"), QStringLiteral("application/json") } }, answer->body };
}

// The parameters are taken by value because a coroutine keeps its own copies: the caller's
// temporary QString is gone before the task ends. A name without a branch of its own falls through
// to telemetryIngest, so a new operation in the table needs a branch here.
QCoro::Task<int> call(Client client, QString operation, std::stop_token token)
{
    // Inputs are named: g++ 12 destroys a braced temporary of a co_await expression twice.
    if (operation == u"modelsCurrent") {
        const Operations::ModelsCurrent::Input input;
        co_await client.modelsCurrent(input, token);
    } else if (operation == u"samplesAccept") {
        Components::Schemas::Sample sample { QStringLiteral("id"), 1, std::nullopt, 1, 0,
            Components::Schemas::Sample::SourcePayload::audio, std::nullopt, std::nullopt, QStringLiteral("o") };
        const Operations::SamplesAccept::Input input { {}, { sample } };
        const auto output = co_await client.samplesAccept(input, token);
        // A conflict is a documented answer of this operation, so it arrives as a value in the
        // output and not as an exception.
        co_return std::holds_alternative<Operations::SamplesAccept::Conflict>(output.value) ? 409 : 200;
    } else if (operation == u"attributionUpsert") {
        const Operations::AttributionUpsert::Input input { {}, { { QStringLiteral("t") } } };
        co_await client.attributionUpsert(input, token);
    } else if (operation == u"identityRevoke") {
        const Operations::IdentityRevoke::Input input { {},
            { { QStringLiteral("rt"), std::nullopt, QStringLiteral("id") } } };
        co_await client.identityRevoke(input, token);
    } else {
        const Operations::TelemetryIngest::Input input { { QStringLiteral("b"), QStringLiteral("s") }, { { {}, {} } } };
        co_await client.telemetryIngest(input, token);
    }
    co_return 200;
}

struct RetryCase {
    const char* name;
    const char* operation;
    std::vector<Step> steps;
    // Counts the first send too, so two retries make 3.
    size_t sends;
    // Only the kind and the status are compared, which is why rows can leave the identifier empty.
    std::optional<APIError> error; // empty: succeeds
    // Lower bounds: the real wait has a random part and may be up to twice as long.
    std::vector<std::chrono::milliseconds> minimumWaits; // one per retry
    bool cancelDuringWait = false;
};

void PrintTo(const RetryCase& c, std::ostream* os)
{
    *os << c.name;
}

const Step unavailable { 503 };

std::vector<RetryCase> retryCases()
{
    // The transport throws as soon as a step has an error, so the status 0 is not used for an
    // answer.
    const auto unreachable = Step { 0, {}, {}, TransportError::Code::other };
    const auto cancelled = Step { 0, {}, {}, TransportError::Code::cancelled };
    const auto timedOut = Step { 0, {}, {}, TransportError::Code::timedOut };
    // Backoff rows expect at least 250ms, then 500ms. A Retry-After of 5 raises the wait to
    // 5000ms, while 40 is over the budget and ends the call after one send. 10000000000 seconds
    // would be 10^19 nanoseconds, more than a signed 64-bit count holds, and must end the same
    // way. A date is ignored and the usual backoff applies. documentedConflict has no error, since
    // its 409 is a regular output.
    return {
        { "twoUnavailableThenOk", "modelsCurrent", { unavailable, unavailable, ok("GET", "/models") }, 3, std::nullopt,
            { 250ms, 500ms } },
        { "unavailableThreeTimes", "modelsCurrent", { unavailable, unavailable, unavailable }, 3,
            APIError::server(503, QString()), { 250ms, 500ms } },
        { "retryAfterWithinBudget", "modelsCurrent", { { 503, retryAfter("5") }, ok("GET", "/models") }, 2,
            std::nullopt, { 5000ms } },
        { "retryAfterBeyondBudget", "modelsCurrent", { { 503, retryAfter("40") } }, 1, APIError::server(503, QString()),
            {} },
        { "retryAfterOfCenturies", "modelsCurrent", { { 503, retryAfter("10000000000") } }, 1,
            APIError::server(503, QString()), {} },
        { "retryAfterDateIgnored", "modelsCurrent",
            { { 503, retryAfter("Wed, 21 Oct 2026 07:28:00 GMT") }, ok("GET", "/models") }, 2, std::nullopt,
            { 250ms } },
        { "notFound", "modelsCurrent", { { 404 } }, 1, APIError::rejected(404, QString()), {} },
        { "unauthorized", "modelsCurrent", { { 401 } }, 1, APIError::unauthenticated(), {} },
        { "documentedConflict", "samplesAccept", { { 409 } }, 1, std::nullopt, {} },
        { "telemetryWithBodyRetried", "telemetryIngest", { unavailable, ok("POST", "/telemetry/ingest") }, 2,
            std::nullopt, { 250ms } },
        { "attributionNeverRetried", "attributionUpsert", { unavailable }, 1, APIError::server(503, QString()), {} },
        { "revokeNeverRetried", "identityRevoke", { unavailable }, 1, APIError::server(503, QString()), {} },
        { "unreachableRetried", "modelsCurrent", { unreachable, ok("GET", "/models") }, 2, std::nullopt, { 250ms } },
        { "timedOutRetried", "modelsCurrent", { timedOut, timedOut, timedOut }, 3, APIError::timedOut(),
            { 250ms, 500ms } },
        { "cancelledNotRetried", "modelsCurrent", { cancelled }, 1, APIError::cancelled(), {} },
        { "cancelledDuringWait", "modelsCurrent", { unavailable, ok("GET", "/models") }, 1, APIError::cancelled(),
            { 250ms }, true },
    };
}

class RetryScenarios : public ::testing::TestWithParam<RetryCase> { };

TEST_P(RetryScenarios, sendAgainOnlyTransientFailuresOfIdempotentCalls)
{
    const RetryCase& c = GetParam();
    // Declared before the objects that refer to it, so that it is destroyed after them.
    FakeClock clock;
    const UseFakeClock useClock(clock);
    auto transport = std::make_shared<ScriptedTransport>();
    transport->script(c.steps);
    ApiLogCapture log;
    std::vector<Retry::Duration> waits;
    Retry retry = Retry::standard();
    if (!c.cancelDuringWait) {
        // Every wait passes at once on the fake clock, so the table runs in milliseconds.
        retry.sleep = [&clock, &waits](Retry::Duration wait, std::stop_token) {
            waits.push_back(wait);
            // Moving the clock before returning makes the wait count towards the elapsed time in
            // the log; the zero sleep after it only supplies a finished wait.
            clock.advance(wait);
            return clock.sleep(Retry::Duration::zero(), {});
        };
    }
    const Client client(QUrl(QStringLiteral("https://api.example.org")), nullptr, retry, transport, log.log());
    std::stop_source stop;
    auto task = call(client, QString::fromLatin1(c.operation), stop.get_token());
    if (c.cancelDuringWait) {
        // A sleeper on the clock shows that the first send has failed and the retry is waiting.
        // Stopping earlier would test a different moment. The clock is not advanced in this row,
        // so only the stop ends the wait.
        ASSERT_TRUE(waitUntil([&] { return clock.sleepers() == 1; }));
        stop.request_stop();
    }

    std::optional<APIError> error;
    try {
        platform::complete(task);
    } catch (...) {
        error = APIError::from(std::current_exception());
    }
    // Has to stop the test on a mismatch, because the first request is read next.
    ASSERT_EQ(transport->sent().size(), c.sends);
    // The identifier is made once per call, so all attempts share it and their log lines can be
    // matched.
    const QString requestId = *transport->sent().front().request.fields.value(QStringLiteral("X-Request-Id"));
    for (const auto& sent : transport->sent())
        EXPECT_EQ(sent.request.fields.value(QStringLiteral("X-Request-Id")), requestId);
    if (c.error) {
        ASSERT_TRUE(error);
        EXPECT_EQ(error->kind(), c.error->kind());
        EXPECT_EQ(error->status(), c.error->status());
    } else {
        // The message is built only when the expectation fails, and then error holds a value.
        EXPECT_FALSE(error) << error->what();
    }

    // One notice line per retry, then one outcome line, each compared whole.
    std::vector<ApiLine> expected;
    Retry::Duration total {};
    for (size_t i = 0; i < waits.size(); ++i) {
        EXPECT_GE(waits[i], c.minimumWaits[i]);
        // A minimum of 250ms accepts waits from 250ms to 500ms, and 5000ms accepts up to 10000ms.
        EXPECT_LE(waits[i], std::max<Retry::Duration>(c.minimumWaits[i] * 2, c.minimumWaits[i]));
        total += waits[i];
        // waits[i] follows the failure of steps[i], so the same index gives the reason: the text
        // of a transport error, or else the plain status.
        const QString reason = c.steps[i].error
            ? APIError::from(std::make_exception_ptr(TransportError(*c.steps[i].error, {}))).description()
            : QString::number(c.steps[i].status);
        // With a wait of 312ms the text reads "modelsCurrent 503, again in 312ms " followed by the
        // identifier.
        expected.push_back({ Level::notice,
            QString::fromLatin1(c.operation) + u' ' + reason + QLatin1StringView(", again in ")
                + QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(waits[i]).count())
                + QLatin1StringView("ms ") + requestId });
    }
    // This row does not use the recording sleep, so waits is empty and the lines can only be
    // counted: one notice for the retry and one outcome.
    if (c.cancelDuringWait)
        EXPECT_EQ(log.lines().size(), 2u);
    else
        EXPECT_EQ(waits.size(), c.minimumWaits.size());
    // Only the sleeps move the fake clock, so the elapsed time is the sum of the waits. It is cut
    // to milliseconds once, after adding: 250.6 and 500.6 give 751, although the two notices say
    // 250 and 500.
    const QString elapsed = QString::number(std::chrono::duration_cast<std::chrono::milliseconds>(total).count())
        + QLatin1StringView("ms ") + requestId;
    const QString op = QString::fromLatin1(c.operation);
    if (c.cancelDuringWait)
        return;
    if (error)
        expected.push_back({ Level::error, op + u' ' + error->description() + u' ' + elapsed });
    else
        expected.push_back({ Level::info, op + u' ' + QString::number(c.steps[c.sends - 1].status) + u' ' + elapsed });
    EXPECT_EQ(log.lines(), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, RetryScenarios, ::testing::ValuesIn(retryCases()),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RetryBackoff, growsFromHalfToAllOfTheDoubledDelay)
{
    const Retry retry = Retry::standard();
    EXPECT_EQ(retry.backoff(0), Retry::Duration::zero());
    // The backoff is random, so one draw would prove little; many draws make a value outside the
    // range likely to show.
    for (int i = 0; i < 200; ++i) {
        const auto first = retry.backoff(1);
        EXPECT_GE(first, 250ms);
        EXPECT_LE(first, 500ms);
        const auto capped = retry.backoff(40);
        // The doubling stops at 2^16 = 65536 times the delay however high the attempt number is,
        // and half of that, 32768, is the low end. Without a cap, attempt 40 would go far beyond
        // it.
        EXPECT_GE(capped, retry.delay * 32768);
        EXPECT_LE(capped, retry.delay * 65536);
    }
    EXPECT_EQ(Retry::none().attempts, 1);
}

TEST(RequestLog, keepsAGivenIdentifierAndLogsEveryStatusAtInfo)
{
    FakeClock clock;
    const UseFakeClock useClock(clock);
    ApiLogCapture log;
    const LoggingMiddleware logging(log.log());
    // The name is in lower case here and read back as X-Request-Id below, so a given identifier
    // must be found whatever its case.
    platform::http::Request request { QStringLiteral("GET"), QStringLiteral("/models"),
        { { QStringLiteral("x-request-id"), QStringLiteral("fixed-id") } } };
    QString seen;
    // Stands in for the rest of the chain: it notes the identifier it was handed, lets time pass,
    // and answers.
    platform::http::Next next = [&](platform::http::Request sent, platform::http::BodyPtr, QUrl) {
        seen = *sent.fields.value(QStringLiteral("X-Request-Id"));
        // 182.999ms must be logged as 182ms, which shows that the time is cut and not rounded.
        clock.advance(182ms + 999us);
        // The inner coroutine captures nothing. Its closure is a temporary that is gone once the
        // task is returned, so a captured variable would dangle.
        return []() -> QCoro::Task<platform::http::Exchange> {
            co_return platform::http::Exchange { { 409, {} }, {} };
        }();
    };
    // The operation name given here appears in the log line, not the request's path.
    auto task = logging.intercept(request, nullptr, QUrl(), QStringLiteral("samplesAccept"), next, {});
    EXPECT_EQ(platform::complete(task).response.status, 409);
    EXPECT_EQ(seen, QStringLiteral("fixed-id"));
    EXPECT_EQ(
        log.lines(), (std::vector<ApiLine> { { Level::info, QStringLiteral("samplesAccept 409 182ms fixed-id") } }));
}

} // namespace
