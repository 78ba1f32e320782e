/*
 * Runs Account against a fake HTTP service, a token store in memory and a clock moved by hand. The
 * fixture hands Account callbacks that note opened URLs, calls to forget and reported errors in
 * fields, which the tests read along with the recorded telemetry. A sign-in has a fixed order:
 * start account.signIn(), wait until a URL has been opened, pass a callback with the state of that
 * URL to account.received(), then complete the task. Calls to the service run asynchronously, so
 * effects that outlast a task are waited for with waitUntil. Further tests cover the keychain's
 * health, the requests that follow a sign-in, signing out and the inviter.
 */
#include "platform/keychain/KeychainHealth.hpp"
#include "service/Account.hpp"

#include "platform/core/Defaults.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/json/Reader.hpp"
#include "service/tests/AccountTesting.hpp"
#include "tests/support/FakeClock.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDateTime>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace veltrin;
using namespace veltrin::testing;
namespace Schemas = veltrin::Components::Schemas;
using Answer = FakeService::Answer;

namespace {

using Verb = RecordingTelemetry::Verb;

// Works on its own copy of the answer. It holds a response back long enough for a test to change
// state while the request is still running.
Answer delayed(Answer answer, int milliseconds)
{
    answer.delay = std::chrono::milliseconds(milliseconds);
    return answer;
}

class AccountTest : public ::testing::Test {
protected:
    // Keeps the standard number of attempts, which always() counts with, but replaces the pause
    // between them by a coroutine that returns at once, so retries cost no time.
    static Retry quickRetry()
    {
        Retry retry = Retry::standard();
        retry.sleep = [](Retry::Duration, std::stop_token) -> QCoro::Task<> { co_return; };
        return retry;
    }

    // The services, with the keychain's health watched.
    Account::Services watching(platform::KeychainHealth& keychain)
    {
        Account::Services withKeychain = services();
        // Passed as a plain pointer, so the health object must outlive the Account; the tests
        // declare it first for that reason.
        withKeychain.keychain = &keychain;
        return withKeychain;
    }

    // Reads the fixture's credentials at the time of the call, so a test that replaces them has to
    // do so before it builds its Account. The callbacks capture the fixture, and the Account is a
    // local of the test body and is gone before it.
    Account::Services services()
    {
        return {
            credentials,
            Client(service.url(), credentials, quickRetry(), transport, APILog::none()),
            &platform::Defaults::standard(),
            QStringLiteral("veltrin"),
            [this](QUrl url) -> QCoro::Task<bool> {
                // Noted before the answer is given, so the URL and the state in it can be found
                // even when the desktop is said to be unable to open it.
                opened.append(url);
                co_return opens;
            },
            [this] { ++forgotten; },
            [this](const APIError& error) { reported.push_back(error); },
        };
    }

    // The same object that services() passes on, so what a test sets here is what its Account
    // finds.
    platform::Defaults& defaults() { return platform::Defaults::standard(); }

    // The callback the browser comes back with for the last opened URL.
    QUrl callback(const QList<QPair<QString, QString>>& items, std::optional<QString> state = std::nullopt)
    {
        // Needs at least one opened URL, which is why callers first wait for it. The state is
        // copied from that URL unless the caller gives another one to provoke a mismatch.
        const QUrlQuery authorize(opened.last());
        QUrl url(QStringLiteral("veltrin://auth/return"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("state"), state.value_or(authorize.queryItemValue(QStringLiteral("state"))));
        for (const auto& [name, value] : items)
            query.addQueryItem(name, value);
        url.setQuery(query);
        return url;
    }

    // Signs in through the browser and answers with a code.
    void signIn(Account& account)
    {
        auto task = account.signIn();
        ASSERT_TRUE(waitUntil([&] { return opened.size() > openedBefore(); }));
        account.received(callback({ { QStringLiteral("code"), QStringLiteral("c-1") } }));
        platform::complete(task);
        // A failed ASSERT in this helper leaves the helper alone; the calling test goes on after
        // it.
        ASSERT_TRUE(account.person());
    }
    // Returns the count noted by the previous call and notes the current one. After the first URL
    // the poll in signIn() sees 1 > 0 and ends; a further call would compare 1 > 1, so a second
    // sign-in has to open a URL of its own.
    qsizetype openedBefore() { return std::exchange(m_lastOpened, opened.size()); }

    // Gives copies taken at this moment, so a poll has to call it anew to see later requests. The
    // path must match exactly.
    [[nodiscard]] std::vector<FakeService::Recorded> sentTo(const QByteArray& path) const
    {
        std::vector<FakeService::Recorded> found;
        for (const auto& request : service.requests()) {
            if (request.path == path)
                found.push_back(request);
        }
        return found;
    }

    // The case's answer for every request a test can send to one path: the
    // first offer, the republished ones (republishUntil's rounds), and the
    // retries of each. Under load a round can start before the last one's
    // retries arrived, so no smaller count is safe.
    static std::vector<Answer> always(const Answer& answer)
    {
        // One offer plus 100 republished ones, times the attempts of each: with 3 attempts, for
        // example, that makes 303 answers.
        const auto everyRequest = size_t((1 + republishRounds) * quickRetry().attempts);
        return std::vector<Answer>(everyRequest, answer);
    }

    // Used both to bound the loop of republishUntil() and to size the list of always(), so the
    // scripted answers grow along with the rounds.
    static constexpr int republishRounds = 100;

    // Renews the session (which publishes the account again) until `done`.
    bool republishUntil(const std::function<bool()>& done)
    {
        for (int round = 0; round < republishRounds && !done(); ++round) {
            // Counted before the renewal starts, so that the wait below is met by a new lookup and
            // not by one from an earlier round.
            const size_t lookups = sentTo("/auth/me").size();
            auto renewal = credentials->renew(QStringLiteral("at-1"));
            platform::complete(renewal);
            // Without a new lookup nothing gets published and further rounds would be pointless,
            // so this ends the loop as a failure.
            if (!waitUntil([&] { return sentTo("/auth/me").size() > lookups; }))
                return false;
            drainEvents();
        }
        // Asked once more, because the condition may have come true in the last permitted round.
        return done();
    }

    TemporaryHome home;
    // One clock for the whole program: a call that a test leaves running (a
    // follow-up after its sign-in) still reads the clock it started on.
    static FakeClock& lastingClock()
    {
        static FakeClock clock;
        return clock;
    }

    FakeClock& clock = lastingClock();
    UseFakeClock useClock { clock };
    FakeService service;
    // Shared with the credentials, so a test can read here which token a sign-in stored or a
    // sign-out removed.
    std::shared_ptr<MemoryTokenStore> store = std::make_shared<MemoryTokenStore>();
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
    // The initializer uses service, store and transport, and members are initialized in the order
    // of their declaration, so this one must stay below those three.
    std::shared_ptr<Credentials> credentials = Credentials::make(
        service.url(), store, quickRetry(), transport, APILog::none(), &QDateTime::currentMSecsSinceEpoch);
    QList<QUrl> opened;
    bool opens = true; // whether the desktop can open the link
    int forgotten = 0;
    std::vector<APIError> reported;
    RecordingTelemetry telemetry;

private:
    qsizetype m_lastOpened = 0;
};

} // namespace

// The stored copy is enough to show the person: it is there right after construction, without a
// single request to the service.
TEST_F(AccountTest, aStoredAccountShowsAtOnce)
{
    defaults().set(QStringLiteral("account"), QByteArray(R"({"userId":"u-1","name":"Ada"})"));
    Account account(services(), telemetry);
    ASSERT_TRUE(account.person());
    EXPECT_EQ(account.person()->name, QStringLiteral("Ada"));
    EXPECT_TRUE(service.requests().empty());
}

class AccountStoredCopy : public AccountTest, public ::testing::WithParamInterface<const char*> { };

TEST_P(AccountStoredCopy, thatDoesNotReadShowsNobodyAndStays)
{
    defaults().set(QStringLiteral("account"), QByteArray(GetParam()));
    Account account(services(), telemetry);
    EXPECT_FALSE(account.person());
    // The unreadable bytes are neither removed nor rewritten by building the Account.
    EXPECT_EQ(defaults().data(QStringLiteral("account")), QByteArray(GetParam()));
}

// Three ways to fail: text that is no JSON, an object without the userId, and JSON that is no
// object.
INSTANTIATE_TEST_SUITE_P(Table, AccountStoredCopy, ::testing::Values("not json", R"({"name":"Ada"})", "[]"));

struct ChangeCase {
    const char* name;
    const char* stored; // the account shown before, or nullptr
    const char* published; // the account the token holder publishes, or nullptr
    // How often the forget callback of services() is expected to run.
    int forgotten;
};

class AccountChange : public AccountTest, public ::testing::WithParamInterface<ChangeCase> { };

// The change is made through the credentials and not through the Account, which therefore has to
// learn of it from what they publish.
TEST_P(AccountChange, appliesIdentityStoredCopyAndVoice)
{
    // Set before the Account is built, since that is when the stored copy is read.
    if (GetParam().stored)
        defaults().set(QStringLiteral("account"), QByteArray(GetParam().stored));
    Account account(services(), telemetry);
    std::optional<Schemas::Account> published;
    if (GetParam().published) {
        published = Schemas::Account::decode(platform::json::parse(GetParam().published));
        // The lookup answers with the very text that was decoded above, so the expected and the
        // published account have one source.
        service.script("/auth/me", { Answer::json(200, GetParam().published) });
        const SignIn attempt = credentials->begin();
        auto task
            = credentials->signIn(attempt, callbackFor(attempt, { { QStringLiteral("code"), QStringLiteral("c") } }));
        platform::complete(task);
    } else {
        auto task = credentials->signOut();
        platform::complete(task);
    }
    // The identify call is the sign that the Account has taken up the change. It comes for a
    // sign-out too, with no id, and so serves all rows.
    ASSERT_TRUE(waitUntil([&] { return !telemetry.identified().empty(); }));
    EXPECT_EQ(account.person(), published);
    EXPECT_EQ(telemetry.identified().back(), published ? std::optional(published->userId) : std::nullopt);
    EXPECT_EQ(forgotten, GetParam().forgotten);
    const auto stored = defaults().data(QStringLiteral("account"));
    // Compared after decoding, so the order of keys and the spacing of the stored text do not
    // matter. With nobody signed in, the entry itself must be gone.
    if (published)
        EXPECT_EQ(Schemas::Account::decode(platform::json::parse(*stored)), *published);
    else
        EXPECT_FALSE(stored);
}

// Forgetting follows the user id, not the rest of the account: u-1 gaining a name counts 0, u-2
// giving way to u-1 counts 1. Having nobody counts as an identity as well, so a first sign-in and
// a sign-out forget once, and nobody staying nobody does not.
INSTANTIATE_TEST_SUITE_P(Table, AccountChange,
    ::testing::Values(ChangeCase { "firstSignIn", nullptr, R"({"userId":"u-1"})", 1 },
        ChangeCase { "sameUserAgain", R"({"userId":"u-1"})", R"({"userId":"u-1","name":"Ada"})", 0 },
        ChangeCase { "otherUser", R"({"userId":"u-2"})", R"({"userId":"u-1"})", 1 },
        ChangeCase { "signedOut", R"({"userId":"u-1"})", nullptr, 1 },
        ChangeCase { "nobodyStaysNobody", nullptr, nullptr, 0 }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountTest, aCompletedSignInStoresTheTokenAndRecordsInvited)
{
    // An invitation stored before the sign-in is what makes both the completed event and the
    // person's properties say invited.
    defaults().set(QStringLiteral("invitation"), QStringLiteral("K7Q2M9XA"));
    Account account(services(), telemetry);
    auto task = account.signIn();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    // Opening the browser does not finish the sign-in; it goes on until the callback arrives.
    EXPECT_TRUE(account.isSigningIn());
    EXPECT_EQ(opened[0].path(), QStringLiteral("/identity/oauth2/authorize"));
    account.received(callback({ { QStringLiteral("code"), QStringLiteral("c-1") } }));
    platform::complete(task);

    EXPECT_FALSE(account.isSigningIn());
    EXPECT_FALSE(account.failure());
    ASSERT_TRUE(account.person());
    EXPECT_EQ(account.person()->userId, QStringLiteral("u-1"));
    EXPECT_EQ(store->read(), QStringLiteral("rt-1"));
    const auto completed = telemetry.last(Verb::event);
    ASSERT_TRUE(completed);
    EXPECT_EQ(completed->name, QStringLiteral("sign_in_completed"));
    EXPECT_EQ(completed->properties, (TelemetrySink::Properties { { QStringLiteral("invited"), true } }));
    const auto invited = telemetry.last(Verb::set);
    ASSERT_TRUE(invited);
    EXPECT_EQ(invited->changes, (TelemetrySink::Changes { { QStringLiteral("invited"), TelemetrySink::Value(true) } }));
    EXPECT_EQ(clock.sleepers(), 0);
}

struct OutcomeCase {
    const char* name;
    QList<QPair<QString, QString>> items;
    // Sends the state "forged" in place of the one in the opened URL.
    bool forgedState;
    // No callback arrives in this case, so the items of the row go unused.
    bool timesOut;
    // The reason as written to the telemetry log; it is checked even where the user is shown
    // nothing.
    const char* reason;
    bool showsFailure;
};

class AccountSignInOutcome : public AccountTest, public ::testing::WithParamInterface<OutcomeCase> { };

TEST_P(AccountSignInOutcome, failuresAreLoggedAndShownByTheirReason)
{
    Account account(services(), telemetry);
    // Worked out from the present time before the sign-in starts, because the clock is shared by
    // all tests and does not begin at a fixed point.
    const auto patienceEnds = clock.now() + Account::patienceLimit;
    auto task = account.signIn();
    // The browser opens before the wait for its answer begins, and the
    // clock may hold sleepers of calls earlier tests left running.
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1 && clock.sleepsUntil(patienceEnds); }));
    if (GetParam().timesOut) {
        // One second short of the limit the sign-in must still be waiting; the second advance
        // completes the limit exactly. This pins the length of the wait from both sides.
        clock.advance(Account::patienceLimit - std::chrono::seconds(1));
        drainEvents();
        EXPECT_TRUE(account.isSigningIn());
        clock.advance(std::chrono::seconds(1));
    } else {
        account.received(callback(
            GetParam().items, GetParam().forgedState ? std::optional(QStringLiteral("forged")) : std::nullopt));
    }
    platform::complete(task);
    EXPECT_FALSE(account.isSigningIn());
    EXPECT_FALSE(account.person());
    EXPECT_EQ(account.failure(), GetParam().showsFailure ? std::optional(Account::failureText()) : std::nullopt);
    const auto logged = telemetry.last(Verb::log);
    ASSERT_TRUE(logged);
    EXPECT_EQ(logged->name, QStringLiteral("sign-in failed"));
    EXPECT_EQ(logged->level, TelemetrySink::Level::warning);
    EXPECT_EQ(logged->properties,
        (TelemetrySink::Properties { { QStringLiteral("reason"), TelemetrySink::Value(GetParam().reason) } }));
    EXPECT_EQ(store->read(), std::nullopt);
}

// Running out of time and declining in the browser are both logged as "cancelled" and show no
// failure. A callback with a foreign state or without a code is "rejected" and does show one.
INSTANTIATE_TEST_SUITE_P(Table, AccountSignInOutcome,
    ::testing::Values(OutcomeCase { "timedOut", {}, false, true, "cancelled", false },
        OutcomeCase { "declined", { { QStringLiteral("error"), QStringLiteral("access_denied") } }, false, false,
            "cancelled", false },
        OutcomeCase {
            "mismatched", { { QStringLiteral("code"), QStringLiteral("c") } }, true, false, "rejected", true },
        OutcomeCase { "noCode", {}, false, false, "rejected", true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountTest, aRefusedCodeIsRejectedAndABrokenLookupIsReported)
{
    Account account(services(), telemetry);
    // A single answer, used up by the first sign-in, so the exchange of the second one succeeds
    // and gets as far as the lookup.
    service.script("/identity/oauth2/token", { Answer::json(400, R"({"error":"invalid_grant"})") });
    auto refused = account.signIn();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    account.received(callback({ { QStringLiteral("code"), QStringLiteral("c") } }));
    platform::complete(refused);
    EXPECT_EQ(account.failure(), Account::failureText());
    // The 400 with invalid_grant is reported as unauthenticated and not as a rejected 400.
    EXPECT_TRUE(reported.back() == APIError::unauthenticated());

    // A 200 whose body lacks the userId: the request succeeds, but its answer cannot be decoded,
    // which makes it a broken contract.
    service.script("/auth/me", { Answer::json(200, R"({"name":"no id"})") });
    auto broken = account.signIn();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    // The failure of the first attempt is cleared once the next has begun, before its outcome is
    // known.
    EXPECT_FALSE(account.failure());
    account.received(callback({ { QStringLiteral("code"), QStringLiteral("c") } }));
    platform::complete(broken);
    EXPECT_EQ(reported.back().kind(), APIError::Case::contract);
    // The user-facing reason stays "rejected", although the reported error is of another kind than
    // in the first attempt.
    EXPECT_EQ(telemetry.last(Verb::log)->properties.at(QStringLiteral("reason")), TelemetrySink::Value("rejected"));
}

TEST_F(AccountTest, aKeychainWaitingForItsPasswordIsShownUntilItAnswers)
{
    platform::KeychainHealth keychain;
    Account account(watching(keychain), telemetry);
    int changes = 0;
    QObject::connect(&account, &Account::failureChanged, [&] { ++changes; });

    // Two calls wait at once. The text is the same for both, so the change is signalled once.
    keychain.beganWaiting();
    keychain.beganWaiting();
    EXPECT_EQ(account.failure(), Account::keychainWaitingText());
    EXPECT_EQ(account.property("failure").toString(), Account::keychainWaitingText());
    EXPECT_EQ(changes, 1);
    // A keychain that fails says more than one that waits.
    ASSERT_TRUE(keychain.failed(QStringLiteral("no answer in time")));
    EXPECT_EQ(account.failure(), Account::keychainFailureText());
    // Clears the failure but not the two waits, so the waiting text comes back instead of nothing.
    keychain.answered();
    EXPECT_EQ(account.failure(), Account::keychainWaitingText());

    // Waits are counted: the first end leaves one call waiting and changes nothing, the second
    // clears the text.
    keychain.endedWaiting();
    EXPECT_EQ(account.failure(), Account::keychainWaitingText()) << "another call still waits";
    keychain.endedWaiting();
    EXPECT_FALSE(account.failure());
    // Waiting, failed, waiting again and nothing: four changes of the text, though six calls were
    // made on the keychain.
    EXPECT_EQ(changes, 4);
}

TEST_F(AccountTest, anUnusableKeychainIsShownAsTheFailureUntilItAnswersAgain)
{
    platform::KeychainHealth keychain;
    Account account(watching(keychain), telemetry);
    int changes = 0;
    QObject::connect(&account, &Account::failureChanged, [&] { ++changes; });
    EXPECT_FALSE(account.failure());

    ASSERT_TRUE(keychain.failed(QStringLiteral("Cannot autolaunch D-Bus without X11 $DISPLAY")));
    EXPECT_EQ(account.failure(), Account::keychainFailureText());
    EXPECT_EQ(account.property("failure").toString(), Account::keychainFailureText());
    EXPECT_EQ(changes, 1);
    // A repeated failure returns false and signals nothing, since the keychain already counts as
    // failed.
    EXPECT_FALSE(keychain.failed(QStringLiteral("again, at the next read")));
    EXPECT_EQ(changes, 1);

    // A sign-in's own failure takes its place and gives it back when the next sign-in starts.
    service.script("/identity/oauth2/token", { Answer::json(400, R"({"error":"invalid_grant"})") });
    auto refused = account.signIn();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    account.received(callback({ { QStringLiteral("code"), QStringLiteral("c") } }));
    platform::complete(refused);
    EXPECT_EQ(account.failure(), Account::failureText());
    // Starting again drops the failure of the last sign-in, and the keychain's, which still holds,
    // shows through.
    auto next = account.signIn();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 2; }));
    EXPECT_EQ(account.failure(), Account::keychainFailureText());

    keychain.answered();
    EXPECT_FALSE(account.failure());
    // Declines the second sign-in so that its task ends before the Account it runs on is
    // destroyed.
    account.received(callback({ { QStringLiteral("error"), QStringLiteral("access_denied") } }));
    platform::complete(next);
}

TEST_F(AccountTest, anUnreachableServiceIsANetworkFailure)
{
    // A port nobody listens on: the fake service of another test, now gone.
    QUrl gone;
    {
        // Destroyed at the end of this block, which frees the port while its address is kept.
        FakeService closed;
        gone = closed.url();
    }
    // Replaced before services() is called below. The token exchange goes through these
    // credentials and so meets the dead port, while the Client still has the address of the
    // running service.
    credentials
        = Credentials::make(gone, store, quickRetry(), transport, APILog::none(), &QDateTime::currentMSecsSinceEpoch);
    Account account(services(), telemetry);
    auto task = account.signIn();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    account.received(callback({ { QStringLiteral("code"), QStringLiteral("c") } }));
    platform::complete(task);
    EXPECT_EQ(account.failure(), Account::failureText());
    // Told apart from "rejected" in the log, although the user sees the same text for both.
    EXPECT_EQ(telemetry.last(Verb::log)->properties.at(QStringLiteral("reason")), TelemetrySink::Value("network"));
}

TEST_F(AccountTest, aLinkTheDesktopCannotOpenIsShownAtOnceAndTheWaitGoesOn)
{
    opens = false;
    Account account(services(), telemetry);
    int links = 0;
    QObject::connect(&account, &Account::linkChanged, [&] { ++links; });
    auto task = account.signIn();
    // The link appears once the opener has answered false, so waiting for the opened URL alone
    // could be too early.
    ASSERT_TRUE(waitUntil([&] { return !account.link().isEmpty(); }));
    EXPECT_EQ(QUrl(account.link()), opened.last());
    // Shown while the sign-in is still running: this text is a hint to use the link, not the end
    // of the attempt.
    EXPECT_EQ(account.failure(), Account::unopenedText());
    EXPECT_TRUE(account.isSigningIn());

    // Opened in a browser elsewhere, the sign-in comes back as ever.
    account.received(callback({ { QStringLiteral("code"), QStringLiteral("c-1") } }));
    platform::complete(task);
    EXPECT_TRUE(account.person());
    EXPECT_TRUE(account.link().isEmpty());
    EXPECT_FALSE(account.failure());
    // One change when the link appears and one when the finished sign-in takes it away.
    EXPECT_EQ(links, 2);
}

TEST_F(AccountTest, anUnopenedLinkLeftUnansweredSaysTheSignInDidNotFinish)
{
    opens = false;
    Account account(services(), telemetry);
    const auto patienceEnds = clock.now() + Account::patienceLimit;
    auto task = account.signIn();
    // Both conditions are needed. If the clock were advanced before the sleep had begun, the sleep
    // would count its full limit from the later time and the task would not end.
    ASSERT_TRUE(waitUntil([&] { return !account.link().isEmpty() && clock.sleepsUntil(patienceEnds); }));
    clock.advance(Account::patienceLimit);
    platform::complete(task);
    EXPECT_FALSE(account.isSigningIn());
    EXPECT_TRUE(account.link().isEmpty());
    // The reason is "cancelled", as for any wait that runs out, but here the failure is shown: the
    // browser did not open, so the user did not simply turn away from it.
    EXPECT_EQ(account.failure(), Account::failureText());
    EXPECT_EQ(telemetry.last(Verb::log)->properties.at(QStringLiteral("reason")), TelemetrySink::Value("cancelled"));
}

TEST_F(AccountTest, cancellingTheCallerDoesNotEndTheWait)
{
    Account account(services(), telemetry);
    // Runs the sign-in under a handle that can be cancelled, unlike the other tests, which hold
    // the task themselves.
    platform::TaskHandle caller = platform::spawn([&account](std::stop_token) { return account.signIn(); });
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    caller.cancel();
    // Lets pending events run, so that a cancellation that did reach the wait would show in the
    // check below.
    drainEvents();
    EXPECT_TRUE(account.isSigningIn());
    account.received(callback({ { QStringLiteral("code"), QStringLiteral("c-1") } }));
    // The cancelled caller finishes only after the callback has arrived, and the sign-in it
    // started still succeeds.
    ASSERT_TRUE(waitUntil([&] { return caller.isFinished(); }));
    EXPECT_TRUE(account.person());
    EXPECT_FALSE(account.isSigningIn());
}

TEST_F(AccountTest, onlyOneSignInWaitsAndStrayOrForeignURLsChangeNothing)
{
    Account account(services(), telemetry);
    // The address is the right one, but no sign-in is waiting for it.
    account.received(QUrl(QStringLiteral("veltrin://auth/return?state=x&code=c")));
    EXPECT_FALSE(account.isSigningIn());
    auto first = account.signIn();
    ASSERT_TRUE(waitUntil([&] { return opened.size() == 1; }));
    // Returns a finished task and opens no second URL; the first sign-in keeps waiting
    // undisturbed.
    auto second = account.signIn();
    EXPECT_TRUE(second.isReady());
    EXPECT_EQ(opened.size(), 1);
    // Carries the state and code of the waiting sign-in, so that the foreign address in front of
    // the query is the sole reason to ignore it.
    account.received(QUrl(QStringLiteral("https://evil.example/?")
        + callback({ { QStringLiteral("code"), QStringLiteral("c") } }).query()));
    drainEvents();
    EXPECT_TRUE(account.isSigningIn());
    account.received(callback({ { QStringLiteral("code"), QStringLiteral("c-1") } }));
    platform::complete(first);
    EXPECT_TRUE(account.person());
}

TEST_F(AccountTest, signingOutForgetsAtOnceAndRevokes)
{
    Account account(services(), telemetry);
    signIn(account);
    // Makes sure the stored copy exists, as its absence after the sign-out would prove nothing
    // otherwise.
    ASSERT_TRUE(defaults().contains(QStringLiteral("account")));
    // Person, stored copy and event are checked straight after the call, with no waiting in
    // between. Revoking the token needs the service and is waited for further down.
    account.signOut();
    EXPECT_FALSE(account.person());
    EXPECT_FALSE(defaults().contains(QStringLiteral("account")));
    EXPECT_EQ(telemetry.last(Verb::event)->name, QStringLiteral("signed_out"));
    ASSERT_TRUE(waitUntil([&] { return sentTo("/identity/oauth2/revoke").size() == 1; }));
    EXPECT_EQ(store->read(), std::nullopt);
    EXPECT_EQ(telemetry.identified().back(), std::nullopt);
}

struct FollowUpCase {
    const char* name;
    QByteArray path;
    QString key;
    Answer answer;
    // Whether the stored key is expected to be gone after the answer, or kept for another offer.
    bool removed;
};

class AccountFollowUp : public AccountTest, public ::testing::WithParamInterface<FollowUpCase> { };

TEST_P(AccountFollowUp, keysGoOnlyWhenTakenOrRefusedForGood)
{
    defaults().set(GetParam().key, QStringLiteral("v-1"));
    // Scripted for as many requests as the test can send, so a kept key does not meet the default
    // answer of the service in a later round and vanish after all.
    service.script(GetParam().path, always(GetParam().answer));
    Account account(services(), telemetry);
    signIn(account);
    if (GetParam().removed) {
        ASSERT_TRUE(waitUntil([&] { return !defaults().contains(GetParam().key); }));
        return;
    }
    // A kept key is offered again at the next application of the account.
    ASSERT_TRUE(republishUntil([&] { return sentTo(GetParam().path).size() >= 2; }));
    EXPECT_EQ(defaults().string(GetParam().key), QStringLiteral("v-1"));
}

// A key goes when it was taken (204) or refused for good (400, 404, 409) and stays after 408, 429
// and 503. For an attribution a 200 is not enough: the answer must name the signed-in user u-1, so
// one without a userId or with u-9 keeps the key.
INSTANTIATE_TEST_SUITE_P(Table, AccountFollowUp,
    ::testing::Values(
        FollowUpCase { "accepted", "/invites/accept", QStringLiteral("invitation"), Answer { 204 }, true },
        FollowUpCase { "acceptNotFound", "/invites/accept", QStringLiteral("invitation"), Answer { 404 }, true },
        FollowUpCase { "acceptConflict", "/invites/accept", QStringLiteral("invitation"), Answer { 409 }, true },
        FollowUpCase { "acceptTooMany", "/invites/accept", QStringLiteral("invitation"), Answer { 429 }, false },
        FollowUpCase { "acceptServer", "/invites/accept", QStringLiteral("invitation"), Answer { 503 }, false },
        FollowUpCase { "linked", "/attribution", QStringLiteral("attribution"),
            Answer::json(200, R"({"token":"v-1","userId":"u-1"})"), true },
        FollowUpCase { "linkedToNobody", "/attribution", QStringLiteral("attribution"),
            Answer::json(200, R"({"token":"v-1"})"), false },
        FollowUpCase { "linkedToAnother", "/attribution", QStringLiteral("attribution"),
            Answer::json(200, R"({"token":"v-1","userId":"u-9"})"), false },
        FollowUpCase { "linkRefused", "/attribution", QStringLiteral("attribution"), Answer { 400 }, true },
        FollowUpCase { "linkTimeout", "/attribution", QStringLiteral("attribution"), Answer { 408 }, false }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccountTest, aKeyChangedWhileItsRequestRunsIsKept)
{
    defaults().set(QStringLiteral("invitation"), QStringLiteral("OLDCODE1"));
    std::vector<Answer> answers = always(Answer { 503 });
    // The old code is accepted, but 100 ms late, which leaves time to store the new one. The 503
    // answers behind it keep the new code from being accepted, so it can still be found at the
    // end.
    answers.insert(answers.begin(), delayed(Answer { 204 }, 100));
    service.script("/invites/accept", std::move(answers));
    Account account(services(), telemetry);
    signIn(account);
    // The request with the old code must have arrived before the key changes; otherwise the new
    // code might be the one that is sent and accepted.
    ASSERT_TRUE(waitUntil([&] { return sentTo("/invites/accept").size() == 1; }));
    defaults().set(QStringLiteral("invitation"), QStringLiteral("NEWCODE2"));
    // The new code outlives the old acceptance: it is sent at a later application.
    ASSERT_TRUE(republishUntil([&] { return sentTo("/invites/accept").size() >= 2; }));
    EXPECT_TRUE(sentTo("/invites/accept")[0].body.contains("OLDCODE1"));
    EXPECT_TRUE(sentTo("/invites/accept")[1].body.contains("NEWCODE2"));
    // The late 204 belongs to the old code, so it must not remove the key, which by then holds
    // another value.
    EXPECT_EQ(defaults().string(QStringLiteral("invitation")), QStringLiteral("NEWCODE2"));
}

TEST_F(AccountTest, theInviterLoadsOnceBeforeSignInAndNotAfter)
{
    Account account(services(), telemetry);
    // Without a stored invitation there is nothing to ask for, and the task completes with no
    // request sent.
    auto none = account.loadInviter();
    platform::complete(none);
    EXPECT_TRUE(service.requests().empty());

    defaults().set(QStringLiteral("invitation"), QStringLiteral("K7Q2M9XA"));
    auto first = account.loadInviter();
    // A call made while the first is still running is finished at once and sends nothing.
    auto second = account.loadInviter();
    EXPECT_TRUE(second.isReady());
    platform::complete(first);
    ASSERT_TRUE(account.inviter());
    EXPECT_EQ(account.inviter()->name, QStringLiteral("Grace"));
    // An inviter that is already loaded is not fetched again, so the count below stays at one.
    auto again = account.loadInviter();
    platform::complete(again);
    EXPECT_EQ(sentTo("/invites/K7Q2M9XA").size(), 1u);

    signIn(account);
    EXPECT_FALSE(account.inviter());
    const size_t before = service.requests().size();
    auto after = account.loadInviter();
    platform::complete(after);
    EXPECT_EQ(sentTo("/invites/K7Q2M9XA").size(), 1u);
    // The follow-up requests of the sign-in may still come in, so the total may grow; it is the
    // unchanged count for the inviter's path that shows nothing was asked.
    EXPECT_GE(service.requests().size(), before);
}

TEST_F(AccountTest, anInviterNotFoundShowsNobodyAndIsAskedAgain)
{
    defaults().set(QStringLiteral("invitation"), QStringLiteral("ZZZZZZZZ"));
    // One scripted 404, spent by the first call; the second gets the default answer of the service
    // and finds an inviter.
    service.script("/invites/ZZZZZZZZ", { Answer { 404 } });
    Account account(services(), telemetry);
    auto first = account.loadInviter();
    platform::complete(first);
    EXPECT_FALSE(account.inviter());
    auto second = account.loadInviter();
    platform::complete(second);
    EXPECT_TRUE(account.inviter());
    // Not finding an inviter is not remembered, so a later call sends a second request, in
    // contrast to an inviter that was found.
    EXPECT_EQ(sentTo("/invites/ZZZZZZZZ").size(), 2u);
}
