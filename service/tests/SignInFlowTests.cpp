// The whole browser sign-in against the fake service playing the identity
// server: the browser answers through the real instance socket, the session
// survives a restart through the keychain, and signing out clears it.

#include "service/Account.hpp"
#include "service/KeychainTokenStore.hpp"

#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "platform/instance/SingleInstance.hpp"
#include "platform/keychain/MemoryKeychain.hpp"
#include "service/tests/AccountTesting.hpp"
#include "tests/support/FakeService.hpp"
#include "tests/support/RecordingTelemetry.hpp"
#include "tests/support/TemporaryHome.hpp"

#include <QDateTime>
#include <QTemporaryDir>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace veltrin;
using namespace veltrin::testing;

namespace {

// One run of the application. Members are destroyed in reverse order, so the account goes before
// this reference to the credentials does.
struct Launch {
    std::shared_ptr<Credentials> credentials;
    std::unique_ptr<Account> account;
};

// Each launch() makes new credentials and a new account over the fixture's one service and
// keychain, so a later launch starts with only what an earlier one left outside its own objects.
class SignInFlow : public ::testing::Test {
protected:
    Launch launch()
    {
        Launch run;
        run.credentials = Credentials::make(service.url(),
            std::make_shared<KeychainTokenStore>(QStringLiteral("app.veltrin"), keychain), Retry::none(), transport,
            APILog::none(), &QDateTime::currentMSecsSinceEpoch);
        Account::Services services {
            run.credentials,
            Client(service.url(), run.credentials, Retry::none(), transport, APILog::none()),
            &platform::Defaults::standard(),
            QStringLiteral("veltrin"),
            [this](QUrl url) -> QCoro::Task<bool> {
                // Answers at once that the page was opened; the redirect comes later, through the
                // main queue.
                browse(url);
                co_return true;
            },
            [] {},
            [](const APIError&) {},
        };
        run.account = std::make_unique<Account>(std::move(services), telemetry);
        return run;
    }

    // The browser: the identity server redirects to the application's scheme,
    // which the desktop starts a second instance for.
    void browse(const QUrl& authorize)
    {
        // Read back from the authorize URL, because the return address has to carry the state of
        // this very attempt.
        const QString state = QUrlQuery(authorize).queryItemValue(QStringLiteral("state"));
        // Queued instead of run in place, so the opener can return before the redirect arrives.
        // The block holds its own copy of the state, since browse() has ended by the time it runs.
        platform::MainQueue::async([this, state] {
            // Has the name and the runtime folder of the primary, which is how its start finds the
            // primary and hands the address over.
            platform::SingleInstance second(
                QStringLiteral("app.veltrin"), [](const QUrl&) {}, runtime.path());
            forwarded = second.start({ QStringLiteral("veltrin://auth/return?code=c-1&state=") + state })
                == platform::SingleInstance::Role::forwarded;
        });
    }

    // Counts over the whole test: both launches talk to the same service, so their requests add
    // up.
    [[nodiscard]] size_t sentTo(const QByteArray& path) const
    {
        return size_t(std::count_if(service.requests().begin(), service.requests().end(),
            [&](const auto& request) { return request.path == path; }));
    }

    // Declared first, so it is set up before the other members and taken down after them.
    TemporaryHome home;
    QTemporaryDir runtime;
    FakeService service;
    platform::MemoryKeychain keychain;
    RecordingTelemetry telemetry;
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
    bool forwarded = false;
};

} // namespace

TEST_F(SignInFlow, signInRenewalRestartAndSignOut)
{
    {
        // The inner block is the first run. Its end destroys the primary before `run`, which the
        // primary's handler refers to, and both before the restart.
        Launch run = launch();
        platform::SingleInstance primary(
            QStringLiteral("app.veltrin"), [&run](const QUrl& url) { run.account->received(url); }, runtime.path());
        // Has to be listening before the sign-in starts, or the second instance would find nobody
        // to forward to.
        ASSERT_EQ(primary.start({}), platform::SingleInstance::Role::primary);

        auto signIn = run.account->signIn();
        platform::complete(signIn);
        EXPECT_TRUE(forwarded);
        ASSERT_TRUE(run.account->person());
        EXPECT_EQ(run.account->person()->userId, QStringLiteral("u-1"));
        EXPECT_FALSE(run.account->failure());
        EXPECT_EQ(keychain.read(QStringLiteral("app.veltrin.session")).data, QByteArray("rt-1"));
    }

    Launch restarted = launch();
    // Checked before any task of this launch is driven, so the person has to be there from the
    // launch itself.
    ASSERT_TRUE(restarted.account->person());
    EXPECT_EQ(restarted.account->person()->userId, QStringLiteral("u-1"));
    auto warmUp = restarted.credentials->token();
    EXPECT_EQ(platform::complete(warmUp), std::optional(QStringLiteral("at-1")));
    // One request exchanged the code in the first run and one renewed with the kept refresh token
    // after the restart: 1 + 1 = 2.
    EXPECT_EQ(sentTo("/identity/oauth2/token"), 2u);

    restarted.account->signOut();
    EXPECT_FALSE(restarted.account->person());
    // The person is gone as soon as signOut() returns, but the revocation reaches the server later
    // and has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return sentTo("/identity/oauth2/revoke") == 1; }));
    EXPECT_EQ(keychain.read(QStringLiteral("app.veltrin.session")).status, platform::KeychainStatus::notFound);
}
