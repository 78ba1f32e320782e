/*
 * Follows a sign-in through its life: a code is redeemed, the refresh token stored, access tokens
 * handed out and refreshed, and the sign-in ended by the user or by a refusal. The fixture
 * supplies a fake service, a store in memory, a clock that moves only when a test changes it and
 * retries that do not wait. Sign-in and refresh post to the same path, so request counts there
 * include the sign-in. Answers must be scripted before the call that takes them. The last test
 * uses a store that withholds its answer and a fake clock, to show which calls wait for it.
 */
#include "service/Credentials.hpp"

#include "platform/http/NetworkTransport.hpp"
#include "platform/keychain/KeychainHealth.hpp"
#include "service/Client.hpp"
#include "service/tests/AccountTesting.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeService.hpp"

#include <gtest/gtest.h>

#include <atomic>

using namespace veltrin;
using namespace veltrin::testing;
namespace Schemas = veltrin::Components::Schemas;
using Answer = FakeService::Answer;

namespace {

// Each arg() fills the lowest placeholder still left, so the calls must keep the order of the
// numbers: access token, lifetime in seconds, refresh token.
Answer tokens(const char* access, const char* refresh, int expiresIn = 3600)
{
    return Answer::json(200,
        QStringLiteral(R"({"access_token":"%1","token_type":"Bearer","expires_in":%2,"refresh_token":"%3"})")
            .arg(QLatin1StringView(access))
            .arg(expiresIn)
            .arg(QLatin1StringView(refresh))
            .toUtf8());
}

// Holds an answer back so that a test can act while the request is still under way.
Answer delayed(Answer answer, int milliseconds)
{
    answer.delay = std::chrono::milliseconds(milliseconds);
    return answer;
}

// The outer optional says that a call finished or the stream gave a value, the inner one whether
// there is a token or an account. in_place keeps the outer one set even for an empty value, so
// some<QString>(std::nullopt) means finished without a token and differs from a plain nullopt.
template <typename T> std::optional<std::optional<T>> some(std::optional<T> value)
{
    return std::optional<std::optional<T>>(std::in_place, std::move(value));
}

const QByteArray tokenPath = "/identity/oauth2/token";

class CredentialsTest : public ::testing::Test {
protected:
    // Keeps the standard number of attempts but replaces the pause between them with a coroutine
    // that returns at once.
    static Retry quickRetry()
    {
        Retry retry = Retry::standard();
        retry.sleep = [](Retry::Duration, std::stop_token) -> QCoro::Task<> { co_return; };
        return retry;
    }

    // Signs in with tokens that expire `expiresIn` seconds from now.
    Schemas::Account signIn(int expiresIn = 3600, const char* access = "at-1", const char* refresh = "rt-1")
    {
        // Only the token answer is scripted; the account lookup that follows takes the service's
        // standard answer unless the test has scripted /auth/me.
        service.script(tokenPath, { tokens(access, refresh, expiresIn) });
        const SignIn attempt = credentials->begin();
        auto task
            = credentials->signIn(attempt, callbackFor(attempt, { { QStringLiteral("code"), QStringLiteral("c-1") } }));
        auto finished = finish(task);
        EXPECT_TRUE(finished.value);
        return *finished.value;
    }

    // Returns copies in order of arrival, so index 0 is the oldest. It is a snapshot: call it
    // again to see later requests.
    [[nodiscard]] std::vector<FakeService::Recorded> sentTo(const QByteArray& path) const
    {
        std::vector<FakeService::Recorded> found;
        for (const auto& request : service.requests()) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }

    // Takes one value from the account stream and waits if there is none yet. An outer nullopt
    // means that the stream gave nothing, an inner one that nobody is signed in.
    std::optional<std::optional<Schemas::Account>> newestChange()
    {
        auto next = credentials->changes().next();
        return platform::complete(next);
    }

    Finished<std::optional<QString>> token()
    {
        auto task = credentials->token();
        return finish(task);
    }

    FakeService service;
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    // Milliseconds, while token lifetimes are in seconds. Atomic, so that the clock callback can
    // read it from another thread while a test moves it.
    std::atomic<qint64> now { 1'765'000'000'000 };
    // Declared last because its initializer uses the service and the store, and members are built
    // in order of declaration. The callback reads now at each call, so later changes take effect.
    std::shared_ptr<Credentials> credentials = Credentials::make(service.url(), store, quickRetry(),
        std::make_shared<platform::http::NetworkTransport>(), APILog::none(), [this] { return now.load(); });
};

} // namespace

TEST_F(CredentialsTest, signInRedeemsTheCodeWithItsVerifierAndPublishesTheAccount)
{
    service.script(tokenPath, { tokens("at-1", "rt-1") });
    const SignIn attempt = credentials->begin();
    auto task
        = credentials->signIn(attempt, callbackFor(attempt, { { QStringLiteral("code"), QStringLiteral("c-1") } }));
    const auto finished = finish(task);
    ASSERT_TRUE(finished.value);
    EXPECT_EQ(finished.value->userId, QStringLiteral("u-1"));
    // What is stored is the refresh token, not the access token at-1.
    EXPECT_EQ(store->read(), QStringLiteral("rt-1"));

    const auto sent = sentTo(tokenPath);
    ASSERT_EQ(sent.size(), 1u);
    const QUrlQuery form(QString::fromUtf8(sent[0].body));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("grant_type")), QStringLiteral("authorization_code"));
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code")), QStringLiteral("c-1"));
    // Full decoding is asked for because the default leaves some percent-encoded characters as
    // they are, and the comparison is with the plain text.
    EXPECT_EQ(form.queryItemValue(QStringLiteral("code_verifier"), QUrl::FullyDecoded), attempt.verifier);
    EXPECT_EQ(form.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded), attempt.redirectURI);
    ASSERT_EQ(sentTo("/auth/me").size(), 1u);
    // The account is looked up with the access token that was just issued, before the sign-in
    // finishes.
    EXPECT_EQ(sentTo("/auth/me")[0].header("authorization"), QByteArray("Bearer at-1"));
    EXPECT_EQ(newestChange(), some<Schemas::Account>(*finished.value));
}

TEST_F(CredentialsTest, aForgedCallbackSendsNothing)
{
    const SignIn attempt = credentials->begin();
    auto task = credentials->signIn(attempt, QUrl(QStringLiteral("veltrin://auth/return?state=forged&code=c")));
    // The state does not match the attempt, so the callback is turned down before its code is
    // redeemed. This is reported as a sign-in failure, apart from the API errors.
    EXPECT_EQ(finish(task).signInFailure, SignIn::Failure::mismatched);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CredentialsTest, aRefusedCodeStoresNothing)
{
    service.script(tokenPath, { Answer::json(400, R"({"error":"invalid_grant"})") });
    const SignIn attempt = credentials->begin();
    auto task = credentials->signIn(attempt, callbackFor(attempt, { { QStringLiteral("code"), QStringLiteral("c") } }));
    EXPECT_EQ(finish(task).error, APIError::unauthenticated());
    EXPECT_EQ(store->read(), std::nullopt);
    // Stronger than the empty read above, which a write followed by a removal would also give.
    EXPECT_EQ(store->writes(), 0);
}

// secondsLeft is the token's remaining life when it is asked for; a negative value means that it
// has already expired.
struct ExpiryCase {
    const char* name;
    int secondsLeft;
    bool refreshes;
};

class CredentialsExpiry : public CredentialsTest, public ::testing::WithParamInterface<ExpiryCase> { };

TEST_P(CredentialsExpiry, aTokenIsStaleWithinSixtySecondsOfItsExpiry)
{
    signIn(3600);
    // With 61 seconds left the clock moves 3539 seconds and at-1 is still served, with one token
    // request in all. With 60 left it moves 3540, the token counts as stale, and the refresh makes
    // it two.
    now += (3600 - GetParam().secondsLeft) * 1000LL;
    service.script(tokenPath, { tokens("at-2", "rt-2") });
    EXPECT_EQ(
        token().value, std::optional<QString>(GetParam().refreshes ? QStringLiteral("at-2") : QStringLiteral("at-1")));
    EXPECT_EQ(sentTo(tokenPath).size(), GetParam().refreshes ? 2u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Table, CredentialsExpiry,
    ::testing::Values(ExpiryCase { "sixtyOneSeconds", 61, false }, ExpiryCase { "sixtySeconds", 60, true },
        ExpiryCase { "expired", -5, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(CredentialsTest, tenConcurrentCallersShareOneRefresh)
{
    // Thirty seconds is inside the sixty-second margin, so the token is stale at once and the next
    // call for it must refresh.
    signIn(30);
    service.script(tokenPath, { tokens("at-2", "rt-2") });
    std::vector<QCoro::Task<std::optional<QString>>> calls;
    // All ten calls are started before the first is completed, so they meet the same stale token.
    for (int i = 0; i < 10; ++i)
        calls.push_back(credentials->token());
    for (auto& call : calls)
        EXPECT_EQ(platform::complete(call), std::optional(QStringLiteral("at-2")));
    const auto sent = sentTo(tokenPath);
    // One request for the sign-in and one for the refresh. It spends rt-1, and the rt-2 that came
    // back replaces it in the store.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(sent[1].body.contains("grant_type=refresh_token"));
    EXPECT_TRUE(sent[1].body.contains("refresh_token=rt-1"));
    EXPECT_EQ(store->read(), QStringLiteral("rt-2"));
}

TEST_F(CredentialsTest, aWaiterWhoseTaskIsCancelledStillGetsTheResult)
{
    signIn(30);
    service.script(tokenPath, { tokens("at-2", "rt-2") });
    std::stop_source stopped;
    // Stop is requested before the call is even made, and the caller still receives the refreshed
    // token.
    stopped.request_stop();
    auto call = credentials->token(stopped.get_token());
    EXPECT_EQ(finish(call).value, some<QString>(QStringLiteral("at-2")));
}

TEST_F(CredentialsTest, afterARefreshTheAccountIsFetchedAgainAndPublished)
{
    signIn(30);
    // Takes the sign-in's account off the stream, so that the read further down waits for the one
    // published after the refresh.
    ASSERT_TRUE(newestChange());
    service.script(tokenPath, { tokens("at-2", "rt-2") });
    service.script("/auth/me", { Answer::json(200, R"({"userId":"u-1","name":"Ada L."})") });
    // The sign-in's lookup took the standard answer; the refresh's takes the scripted one.
    ASSERT_TRUE(token().value);
    // token() can answer before the lookup has been sent, so the second request is waited for.
    ASSERT_TRUE(waitUntil([&] { return sentTo("/auth/me").size() == 2; }));
    EXPECT_EQ(sentTo("/auth/me")[1].header("authorization"), QByteArray("Bearer at-2"));
    const auto change = newestChange();
    ASSERT_TRUE(change && *change);
    EXPECT_EQ((*change)->name, QStringLiteral("Ada L."));
}

TEST_F(CredentialsTest, renewAfterARefusalOfAnOldTokenAnswersTheCurrentOne)
{
    signIn();
    // at-0 is not the current token, so its refusal says nothing about at-1, which is returned
    // without a request.
    auto call = credentials->renew(QStringLiteral("at-0"));
    EXPECT_EQ(finish(call).value, some<QString>(QStringLiteral("at-1")));
    EXPECT_EQ(token().value, some<QString>(QStringLiteral("at-1")));
    EXPECT_EQ(sentTo(tokenPath).size(), 1u);

    service.script(tokenPath, { tokens("at-2", "rt-2") });
    // Here the refused token is the current one, so it is renewed although by the clock it has an
    // hour left.
    auto refused = credentials->renew(QStringLiteral("at-1"));
    const auto renewed = finish(refused);
    EXPECT_EQ(renewed.value, some<QString>(QStringLiteral("at-2")));
}

TEST_F(CredentialsTest, withoutARefreshTokenNothingIsSent)
{
    // Having no sign-in is a normal result, an empty token, and not an error.
    EXPECT_EQ(token().value, some<QString>(std::nullopt));
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CredentialsTest, aRefusedRefreshSignsOut)
{
    signIn(30);
    // The service's refusal of the refresh token ends the sign-in: the store is cleared, nobody is
    // published, and the caller gets an empty token instead of an error.
    service.script(tokenPath, { Answer::json(400, R"({"error":"invalid_grant"})") });
    EXPECT_EQ(token().value, some<QString>(std::nullopt));
    EXPECT_EQ(store->read(), std::nullopt);
    EXPECT_EQ(newestChange(), some<Schemas::Account>(std::nullopt));
}

TEST_F(CredentialsTest, aRefreshFailingThreeTimesKeepsTheSignIn)
{
    signIn(30);
    // One answer for each attempt of the standard retry. With the sign-in's own request that makes
    // the four counted below.
    service.script(tokenPath, { Answer { 503 }, Answer { 503 }, Answer { 503 } });
    const auto failed = token().error;
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->kind(), APIError::Case::server);
    EXPECT_EQ(failed->status(), 503);
    EXPECT_EQ(sentTo(tokenPath).size(), 4u);
    EXPECT_EQ(store->read(), QStringLiteral("rt-1"));
    // Because rt-1 was kept, the next call can try the refresh again and succeeds.
    service.script(tokenPath, { tokens("at-2", "rt-2") });
    EXPECT_EQ(token().value, some<QString>(QStringLiteral("at-2")));
}

TEST_F(CredentialsTest, signingOutDuringARefreshDropsItsTokens)
{
    signIn(30);
    service.script(tokenPath, { delayed(tokens("at-2", "rt-2"), 300) });
    auto call = credentials->token();
    // The refresh must have reached the service before the sign-out, or there would be nothing
    // under way to drop. The 300 ms delay keeps it open meanwhile.
    ASSERT_TRUE(waitUntil([&] { return sentTo(tokenPath).size() == 2; }));
    auto out = credentials->signOut();
    platform::complete(out);
    EXPECT_EQ(finish(call).value, some<QString>(std::nullopt));
    EXPECT_EQ(store->read(), std::nullopt);
    EXPECT_EQ(newestChange(), some<Schemas::Account>(std::nullopt));
    // signOut() can finish before the revocation has been sent, so the request is waited for. It
    // names rt-1, the token that was stored, and not the rt-2 still on its way.
    ASSERT_TRUE(waitUntil([&] { return sentTo("/identity/oauth2/revoke").size() == 1; }));
    const QUrlQuery revoke(QString::fromUtf8(sentTo("/identity/oauth2/revoke")[0].body));
    EXPECT_EQ(revoke.queryItemValue(QStringLiteral("token")), QStringLiteral("rt-1"));
    EXPECT_EQ(revoke.queryItemValue(QStringLiteral("token_type_hint")), QStringLiteral("refresh_token"));
    EXPECT_EQ(revoke.queryItemValue(QStringLiteral("client_id")), QStringLiteral("hxvuddf-mnwyrpe"));
    EXPECT_EQ(token().value, some<QString>(std::nullopt));
    // Only the sign-in's lookup: the dropped refresh does not lead to another one.
    EXPECT_EQ(sentTo("/auth/me").size(), 1u);
}

TEST_F(CredentialsTest, aNewSignInDuringAnOldRefreshWins)
{
    signIn(30);
    service.script(tokenPath, { delayed(tokens("at-2", "rt-2"), 300) });
    auto call = credentials->token();
    // The old refresh must already have been received before the new sign-in scripts its own
    // answer for the same path.
    ASSERT_TRUE(waitUntil([&] { return sentTo(tokenPath).size() == 2; }));
    signIn(3600, "at-3", "rt-3");
    // The waiting caller belonged to the old sign-in, so it gets no token, neither at-2 nor at-3.
    // The late rt-2 does not overwrite rt-3 either.
    EXPECT_EQ(finish(call).value, some<QString>(std::nullopt));
    EXPECT_EQ(store->read(), QStringLiteral("rt-3"));
    EXPECT_EQ(token().value, some<QString>(QStringLiteral("at-3")));
}

TEST_F(CredentialsTest, signingOutWithoutATokenRevokesNothingButPublishesNobody)
{
    auto out = credentials->signOut();
    platform::complete(out);
    EXPECT_EQ(newestChange(), some<Schemas::Account>(std::nullopt));
    // Gives a request started in the background the chance to appear before its absence is
    // checked.
    drainEvents();
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(CredentialsTest, theAccountStreamKeepsOnlyTheNewestValue)
{
    signIn(3600, "at-1", "rt-1");
    // Scripted after the first sign-in, so only the second one sees u-2. Nothing reads the stream
    // in between, and u-1 is replaced rather than queued.
    service.script("/auth/me", { Answer::json(200, R"({"userId":"u-2"})") });
    signIn(3600, "at-2", "rt-2");
    const auto change = newestChange();
    ASSERT_TRUE(change && *change);
    EXPECT_EQ((*change)->userId, QStringLiteral("u-2"));
}

// While the keyring waits for its password, a call that may go without a
// token (the model list that the speech model waits for at start) waits for
// the stored token only `keyringPatience` and goes out anonymous; the wait is
// reported; a call that needs the token waits for the keyring and gets it.
TEST(CredentialsWithAWaitingKeyring, holdsOnlyTheCallsThatNeedTheStoredToken)
{
    FakeService service;
    FakeClock clock;
    // From here on waits that use this clock end only when the test advances it.
    const UseFakeClock useClock(clock);
    auto store = std::make_shared<WaitingTokenStore>(QStringLiteral("rt-1"));
    // The store's queue serves the whole process: it is never left waiting.
    const struct AnsweredAtTheEnd {
        // The destructor answers the store on every way out of the test, including the early
        // return of a failed ASSERT.
        std::shared_ptr<WaitingTokenStore> store;
        ~AnsweredAtTheEnd() { store->answer(); }
    } answeredAtTheEnd { store };
    // Passed to the credentials by pointer, so it is declared before them and outlives these local
    // handles.
    platform::KeychainHealth keychain;
    Retry retry = Retry::standard();
    retry.sleep = [](Retry::Duration, std::stop_token) -> QCoro::Task<> { co_return; };
    const auto transport = std::make_shared<platform::http::NetworkTransport>();
    const auto credentials = Credentials::make(
        service.url(), store, retry, transport, APILog::none(), [] { return qint64(1'765'000'000'000); }, &keychain);
    const Client client(service.url(), credentials, retry, transport, APILog::none());

    service.script("/models",
        { FakeService::Answer::json(200,
            R"({"audio":{"public":{"id":"a","url":"u"}},"video":{"public":{"id":"v","url":"u"}},"format":{"id":"f","url":"u"}})") });
    auto models = client.modelsCurrent();
    // The read waits, and so do the call's patience and the wait's report.
    ASSERT_TRUE(waitUntil([&] { return store->calls() == 1 && clock.sleepers() == 2; }));
    // The clock has not moved yet, so the wait is neither reported nor given up.
    EXPECT_FALSE(keychain.isWaiting());
    EXPECT_FALSE(models.isReady());
    // Ends the patience without any real waiting: the model list now goes out unsigned, while the
    // read of the store stays open.
    clock.advance(Credentials::keyringPatience);
    const auto listed = finish(models);
    EXPECT_FALSE(listed.error) << listed.error->what();
    ASSERT_EQ(service.requests().size(), 1u);
    EXPECT_EQ(service.requests()[0].path, QByteArray("/models"));
    EXPECT_EQ(service.requests()[0].header("authorization"), std::nullopt) << "sent without a token";
    EXPECT_TRUE(waitUntil([&] { return keychain.isWaiting(); }));

    service.script(tokenPath, { tokens("at-2", "rt-2") });
    // Started before the store answers, so this call has to wait for the keyring. It then gets
    // rt-1, which must be refreshed first as there is no access token yet.
    auto token = credentials->token();
    store->answer();
    EXPECT_EQ(finish(token).value, some<QString>(QStringLiteral("at-2")));
    EXPECT_TRUE(waitUntil([&] { return !keychain.isWaiting(); }));
    EXPECT_EQ(store->calls(), 2) << "the renewed refresh token is stored";
    // The account is looked up after the renewal, while the service and the clock are here.
    auto next = credentials->changes().next();
    EXPECT_TRUE(platform::complete(next));
}
