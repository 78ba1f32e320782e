/*
 * Checks a single sign-in attempt without any network: the secrets it draws, the authorize URL it
 * builds from the server's address and its reading of the return address. Each test constructs a
 * SignIn and compares its public values. The callback table cannot name the state beforehand, as
 * every attempt draws its own, so its rows hold a placeholder that is filled in from the attempt
 * under test.
 */
#include "service/SignIn.hpp"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace veltrin;

namespace {

const QUrl server(QStringLiteral("https://api.example.org"));

// Kept as a list, so that comparing it also checks the order and any repeated or additional item;
// decoded, so that expected values can be written plainly.
QList<QPair<QString, QString>> items(const QUrl& url)
{
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

} // namespace

TEST(SignIn, challengeMatchesTheExampleOfRFC7636)
{
    // A fixed verifier has one fixed challenge, so a change of hash, alphabet or padding shows
    // here. The other tests use random verifiers and could not show it.
    EXPECT_EQ(SignIn::challenge(QStringLiteral("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")),
        QStringLiteral("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(SignIn, secretsAreFreshBase64UrlOf32Bytes)
{
    const SignIn first(server);
    const SignIn second(server);
    for (const QString& secret : { first.state, first.verifier, second.state, second.verifier }) {
        // 32 bytes are 256 bits, and at 6 bits a character that takes 42.67, so 43 characters once
        // the padding is left off.
        EXPECT_EQ(secret.size(), 43);
        EXPECT_FALSE(secret.contains(u'+') || secret.contains(u'/') || secret.contains(u'='));
    }
    // The state travels in the authorize URL while the verifier must not, so the two may not be
    // one value.
    EXPECT_NE(first.state, first.verifier);
    EXPECT_NE(first.state, second.state);
    EXPECT_NE(first.verifier, second.verifier);
}

TEST(SignIn, authorizeURLCarriesTheNineItemsInOrder)
{
    const SignIn attempt(server);
    EXPECT_EQ(attempt.url.adjusted(QUrl::RemoveQuery),
        QUrl(QStringLiteral("https://api.example.org/identity/oauth2/authorize")));
    EXPECT_EQ(attempt.redirectURI, QStringLiteral("https://api.example.org/auth/return"));
    // The challenge is worked out again from the attempt's verifier. As the whole list must match,
    // the URL carries the challenge without the verifier.
    const QList<QPair<QString, QString>> expected {
        { QStringLiteral("response_type"), QStringLiteral("code") },
        { QStringLiteral("client_id"), QStringLiteral("hxvuddf-mnwyrpe") },
        { QStringLiteral("redirect_uri"), QStringLiteral("https://api.example.org/auth/return") },
        { QStringLiteral("code_challenge"), SignIn::challenge(attempt.verifier) },
        { QStringLiteral("code_challenge_method"), QStringLiteral("S256") },
        { QStringLiteral("state"), attempt.state },
        { QStringLiteral("scope"), QStringLiteral("offline_access") },
        { QStringLiteral("resource"), QStringLiteral("https://api.example.org") },
        { QStringLiteral("prompt"), QStringLiteral("login") },
    };
    EXPECT_EQ(items(attempt.url), expected);
}

TEST(SignIn, aTrailingSlashOfTheServerMakesNoDifference)
{
    const SignIn plain(server);
    // A path in the server's address is kept and only its last slash is dropped: `/v1/` gives
    // `/v1/auth/return`, without a double slash.
    const SignIn slashed(QUrl(QStringLiteral("https://api.example.org/v1/")));
    EXPECT_EQ(slashed.redirectURI, QStringLiteral("https://api.example.org/v1/auth/return"));
    EXPECT_EQ(SignIn(QUrl(QStringLiteral("https://api.example.org/"))).redirectURI, plain.redirectURI);
}

TEST(SignIn, aRelativeServerIsRefused)
{
    // `api/only` has neither scheme nor host. The constructor itself throws, so no attempt with
    // such an address comes to exist.
    EXPECT_THROW(SignIn(QUrl(QStringLiteral("api/only"))), std::invalid_argument);
}

// Each row sets exactly one of `code` and `failure`; the test stops at an assertion when the other
// outcome happens.
struct CallbackCase {
    const char* name;
    QString query; // "%s" stands for the attempt's state
    std::optional<QString> code;
    std::optional<SignIn::Failure> failure;
};

class SignInCallback : public ::testing::TestWithParam<CallbackCase> { };

TEST_P(SignInCallback, isCheckedStateFirstThenErrorThenCode)
{
    const SignIn attempt(server);
    QString query = GetParam().query;
    // A plain text replacement leaves the escapes in a query alone, where QString::arg() would
    // take the `%2` of `c%2B1` for a place marker.
    query.replace(QStringLiteral("%s"), attempt.state);
    const QUrl callback(QStringLiteral("veltrin://auth/return") + query);
    // Only the sign-in's own error is caught; any other exception leaves the body and fails the
    // test.
    try {
        const QString code = attempt.code(callback);
        ASSERT_TRUE(GetParam().code) << "answered " << code.toStdString();
        EXPECT_EQ(code, *GetParam().code);
    } catch (const SignIn::Error& error) {
        ASSERT_TRUE(GetParam().failure);
        EXPECT_EQ(error.failure(), *GetParam().failure);
    }
}

using enum SignIn::Failure;

// The rows fix the order of the checks. `declined` carries a code too and still fails, so the
// error is read before the code. `otherStateWithError` is mismatched, not declined, so a return
// with a foreign state cannot report a refusal. An `error` without a value does not count, while a
// `state` or `code` without one is as good as missing. The code is percent-decoded: `c%2B1`
// becomes `c+1`.
INSTANTIATE_TEST_SUITE_P(Table, SignInCallback,
    ::testing::Values(CallbackCase { "code", QStringLiteral("?state=%s&code=c%2B1"), QStringLiteral("c+1"), {} },
        CallbackCase { "firstStateCounts", QStringLiteral("?state=%s&state=other&code=c"), QStringLiteral("c"), {} },
        CallbackCase { "declined", QStringLiteral("?state=%s&error=access_denied&code=c"), {}, declined },
        CallbackCase {
            "errorWithoutValueIsNoError", QStringLiteral("?state=%s&error&code=c"), QStringLiteral("c"), {} },
        CallbackCase { "noCode", QStringLiteral("?state=%s"), {}, mismatched },
        CallbackCase { "codeWithoutValue", QStringLiteral("?state=%s&code"), {}, mismatched },
        CallbackCase { "otherState", QStringLiteral("?state=forged&code=c"), {}, mismatched },
        CallbackCase { "otherStateWithError", QStringLiteral("?state=forged&error=access_denied"), {}, mismatched },
        CallbackCase { "missingState", QStringLiteral("?code=c&error=x"), {}, mismatched },
        CallbackCase { "stateWithoutValue", QStringLiteral("?state&code=c"), {}, mismatched },
        CallbackCase { "emptyQuery", QStringLiteral("?"), {}, mismatched },
        CallbackCase { "noQuery", QString(), {}, mismatched }),
    [](const auto& info) { return std::string(info.param.name); });
