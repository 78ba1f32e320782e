/*
 * Runs a Service against a scripted fake server over the real network transport. Answers are
 * scripted by path before the call, `finish` drives the awaited task to its end, and then the
 * requests the server recorded and the tokens are checked. One test follows a call through the
 * renewal to the signed request; the other moves a fake clock to make the access token expire.
 */
#include "service/Service.hpp"

#include "platform/http/NetworkTransport.hpp"
#include "service/tests/AccountTesting.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/FakeWallClock.hpp"

#include <gtest/gtest.h>

using namespace veltrin;
using namespace veltrin::testing;
using Answer = FakeService::Answer;

// The client signs its calls with what the token holder renewed from the
// stored refresh token, both at the one address: a client over another holder
// would call unsigned, and one at another address would reach nobody.
TEST(Service, theClientCallsWithTheTokensOfItsOwnHolder)
{
    FakeService service;
    // The store starts with a refresh token alone, so `at-2` can only reach the signed call
    // through this answer.
    service.script("/identity/oauth2/token",
        { Answer::json(
            200, R"({"access_token":"at-2","token_type":"Bearer","expires_in":3600,"refresh_token":"rt-2"})") });
    service.script("/auth/me", { Answer::json(200, R"({"userId":"u-1","name":"Ada L."})") });
    auto store = std::make_shared<MemoryTokenStore>(QStringLiteral("rt-1"));
    const FakeWallClock clock;
    const Service made(
        service.url(), store, std::make_shared<platform::http::NetworkTransport>(), APILog::none(), clock);

    auto call = made.client().accountMe();
    const Finished<Operations::AccountMe::Output> answered = finish(call);

    ASSERT_TRUE(answered.value) << (answered.error ? answered.error->message().toStdString() : "");
    const std::vector<FakeService::Recorded> sent = service.requests();
    // Calling front() or back() on an empty vector is undefined, so the test has to stop here if
    // nothing was sent.
    ASSERT_FALSE(sent.empty());
    EXPECT_EQ(sent.front().path, "/identity/oauth2/token");
    EXPECT_TRUE(sent.front().body.contains("refresh_token=rt-1"));
    EXPECT_EQ(sent.back().path, "/auth/me");
    EXPECT_EQ(sent.back().header("authorization"), QByteArray("Bearer at-2"));
    // The renewal also answered a new refresh token, which must have replaced `rt-1` in the store.
    EXPECT_EQ(store->read(), QStringLiteral("rt-2"));
}

// The holder tells its access token's expiry by the clock the Service is given.
TEST(Service, theHolderRenewsOnceItsClockPassesTheExpiry)
{
    FakeService service;
    const Answer tokens = Answer::json(
        200, R"({"access_token":"at-2","token_type":"Bearer","expires_in":3600,"refresh_token":"rt-2"})");
    // One answer for each renewal expected. Both carry the same tokens, so the token's text cannot
    // show a second renewal; the count of requests does.
    service.script("/identity/oauth2/token", { tokens, tokens });
    service.script("/auth/me", { Answer::json(200, R"({"userId":"u-1","name":"Ada L."})") });
    FakeWallClock clock;
    const Service made(service.url(), std::make_shared<MemoryTokenStore>(QStringLiteral("rt-1")),
        std::make_shared<platform::http::NetworkTransport>(), APILog::none(), clock);
    const auto renewals = [&] {
        int count = 0;
        for (const FakeService::Recorded& request : service.requests())
            count += request.path == "/identity/oauth2/token";
        return count;
    };

    // A task that failed and one that ended without a token both come out as nullopt, so either
    // fails the comparison.
    const auto token = [&] {
        auto task = made.credentials()->token();
        return finish(task).value.value_or(std::nullopt);
    };

    EXPECT_EQ(token(), QStringLiteral("at-2"));
    EXPECT_EQ(renewals(), 1);
    EXPECT_EQ(token(), QStringLiteral("at-2"));
    EXPECT_EQ(renewals(), 1) << "still fresh by the clock";
    // The answer's `expires_in` of 3600 seconds, given in milliseconds: 3,600,000.
    clock.advance(3600 * 1000);
    EXPECT_EQ(token(), QStringLiteral("at-2"));
    EXPECT_EQ(renewals(), 2);
}
