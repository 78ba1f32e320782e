/*
 * Runs the service client against a scripted fake service and checks both ends of each exchange:
 * the outcome the caller gets and the request that was recorded. A test scripts answers by path,
 * runs an operation through finish, which turns a thrown error into a value, and then reads the
 * recorded requests. The fixture's service, token source and transport are shared by the clients a
 * test makes, so token state outlasts a single client. Scripts must be set before the call that
 * uses them, and last() must be read before the next call is made.
 */
#include "service/Client.hpp"

#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/http/NetworkTransport.hpp"
#include "service/APIError.hpp"
#include "service/tests/ServiceTesting.hpp"
#include "tests/support/FakeService.hpp"

#include <gtest/gtest.h>

#include <ostream>

using namespace veltrin;
using namespace veltrin::testing;
namespace Schemas = veltrin::Components::Schemas;
using Answer = FakeService::Answer;

namespace {

// The result of a finished call, with exactly one of the two set: finish fills value on a normal
// return and error on a throw.
template <typename T> struct Outcome {
    std::optional<T> value;
    std::optional<APIError> error;
};

template <typename T> Outcome<T> finish(QCoro::Task<T> task)
{
    try {
        return { platform::complete(task), std::nullopt };
    } catch (...) {
        // The conversion has to happen inside the handler, because std::current_exception() is
        // null once the handler is left.
        return { std::nullopt, APIError::from(std::current_exception()) };
    }
}

class ClientCalls : public ::testing::Test {
protected:
    // Builds a new client on each call around the same service, tokens and transport. Without
    // retries a call sends one request, so request counts in the tests show only the renewal after
    // a 401.
    Client client(Retry retry = Retry::none())
    {
        return Client(service.url(), tokens, std::move(retry), transport, APILog::none());
    }
    // Needs at least one recorded request, as it does not check for an empty list.
    [[nodiscard]] const FakeService::Recorded& last() const { return service.requests().back(); }

    FakeService service;
    // Requests are first signed with t1; t2 is what a renewal hands out after t1 has been refused.
    std::shared_ptr<FakeTokens> tokens = [] {
        auto fake = std::make_shared<FakeTokens>();
        fake->current = QStringLiteral("t1");
        fake->renewed = QStringLiteral("t2");
        return fake;
    }();
    std::shared_ptr<platform::http::NetworkTransport> transport = std::make_shared<platform::http::NetworkTransport>();
};

// Filled by position: 1767225600000 is recordedAt, 1200 durationMs and 40 offsetMs. The two empty
// optionals must be missing from the JSON that samplesAccept sends, not written as null.
Schemas::Sample sample()
{
    return { QStringLiteral("3f2a"), 1767225600000, QStringLiteral("Europe/Berlin"), 1200, 40,
        Schemas::Sample::SourcePayload::audio, std::nullopt, std::nullopt, QStringLiteral("Hallo Welt") };
}

TEST_F(ClientCalls, everyOperationRoundTripsThroughTheWholeChain)
{
    const Client api = client();

    const auto me = finish(api.accountMe());
    // ASSERT stops the test here, since the next line reads through value, which is empty after an
    // error. The message after << is evaluated only on failure, so reading error there is fine.
    ASSERT_FALSE(me.error) << me.error->what();
    EXPECT_EQ(me.value->ok().body.json.userId, QStringLiteral("u-1"));
    EXPECT_EQ(last().method, "GET");
    EXPECT_EQ(last().path, "/auth/me");
    EXPECT_EQ(last().header("accept"), "application/json");
    EXPECT_EQ(last().header("authorization"), "Bearer t1");
    EXPECT_EQ(last().header("x-request-id")->size(), 36);

    // The space in "r t" shows the form encoding: it arrives as r+t. The three empty optionals
    // leave no key behind, and the keys are sent in alphabetical order.
    const Schemas::TokenRequest refresh { Schemas::TokenRequest::GrantTypePayload::refreshToken,
        QStringLiteral("hxvuddf-mnwyrpe"), std::nullopt, std::nullopt, std::nullopt, QStringLiteral("r t") };
    const auto tokensAnswer = finish(api.identityToken({ {}, { refresh } }));
    ASSERT_FALSE(tokensAnswer.error) << tokensAnswer.error->what();
    EXPECT_EQ(tokensAnswer.value->ok().body.json.expiresIn, 3600);
    EXPECT_EQ(last().path, "/identity/oauth2/token");
    EXPECT_EQ(last().body, "client_id=hxvuddf-mnwyrpe&grant_type=refresh_token&refresh_token=r+t");
    EXPECT_EQ(last().header("content-type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(last().header("content-length"), QByteArray::number(last().body.size()));
    // The token operation goes out unsigned although the fixture has t1 at hand.
    EXPECT_EQ(last().header("authorization"), std::nullopt);

    const Schemas::RevokeRequest revoke { QStringLiteral("rt"),
        Schemas::RevokeRequest::TokenTypeHintPayload::refreshToken, QStringLiteral("hxvuddf-mnwyrpe") };
    // The body is not valid JSON, so success here shows that a 200 to a revocation is accepted
    // without decoding its body.
    service.script("/identity/oauth2/revoke", { Answer::json(200, "not read") });
    const auto revoked = finish(api.identityRevoke({ {}, { revoke } }));
    ASSERT_FALSE(revoked.error) << revoked.error->what();
    EXPECT_NO_THROW((void)revoked.value->ok());
    EXPECT_EQ(last().body, "client_id=hxvuddf-mnwyrpe&token=rt&token_type_hint=refresh_token");

    const auto attribution = finish(api.attributionUpsert({ {}, { { QStringLiteral("0123") } } }));
    ASSERT_FALSE(attribution.error) << attribution.error->what();
    EXPECT_EQ(attribution.value->ok().body.json.userId, QStringLiteral("u-1"));
    EXPECT_EQ(last().body, "{\n  \"token\": \"0123\"\n}");
    EXPECT_EQ(last().header("content-type"), "application/json; charset=utf-8");

    // The slash has to be encoded as %2F, or the code would split into two path segments.
    const auto inviter = finish(api.invitesInviter({ { QStringLiteral("a b/c") }, {} }));
    ASSERT_FALSE(inviter.error) << inviter.error->what();
    EXPECT_EQ(inviter.value->ok().body.json.name, QStringLiteral("Grace"));
    EXPECT_EQ(last().path, "/invites/a%20b%2Fc");
    EXPECT_EQ(last().header("authorization"), std::nullopt);

    // A 204 is this operation's success, whatever the body holds. The request also carries no
    // accept header, unlike accountMe above.
    service.script("/invites/accept", { Answer { 204, {}, "ignored" } });
    const auto accepted = finish(api.invitesAccept({ { { QStringLiteral("K7Q2M9XA") } } }));
    ASSERT_FALSE(accepted.error) << accepted.error->what();
    EXPECT_NO_THROW((void)accepted.value->noContent());
    EXPECT_EQ(last().header("accept"), std::nullopt);
    EXPECT_EQ(last().body, "{\n  \"code\": \"K7Q2M9XA\"\n}");

    const auto models = finish(api.modelsCurrent());
    ASSERT_FALSE(models.error) << models.error->what();
    EXPECT_EQ(models.value->ok().body.json.catalog->speech.at(0).engine.value1,
        Schemas::CatalogSpeechModel::EnginePayload::Value1Payload::parakeet);

    const auto offered = finish(api.samplesAccept({ {}, { sample() } }));
    ASSERT_FALSE(offered.error) << offered.error->what();
    EXPECT_EQ(offered.value->ok().body.json.uploads.at(0).url, QStringLiteral("https://up.example.org/a"));
    EXPECT_EQ(last().header("authorization"), "Bearer t1");
    // The whole body is compared, which fixes the sorted keys, the two-space indent and the slash
    // escaped as \/ in the time zone.
    EXPECT_EQ(last().body,
        "{\n  \"durationMs\": 1200,\n  \"id\": \"3f2a\",\n  \"offsetMs\": 40,\n  \"output\": \"Hallo Welt\",\n"
        "  \"recordedAt\": 1767225600000,\n  \"source\": \"audio\",\n  \"tz\": \"Europe\\/Berlin\"\n}");

    // Header values keep their spaces as they are, where a path segment would get %20. Empty lists
    // are still written, as [].
    const auto ingested
        = finish(api.telemetryIngest({ { QStringLiteral("batch 1"), QStringLiteral("veltrin app") }, { { {}, {} } } }));
    ASSERT_FALSE(ingested.error) << ingested.error->what();
    EXPECT_EQ(ingested.value->ok().body.json.accepted, 1);
    EXPECT_EQ(last().header("x-batch-id"), "batch 1");
    EXPECT_EQ(last().header("x-service"), "veltrin app");
    EXPECT_EQ(last().body, "{\n  \"events\": [],\n  \"logs\": []\n}");
    // The operation's own headers come first, then accept, then content-type. indexOf gives -1 for
    // a missing name, so the value checks above are what prove that x-batch-id is there.
    const QList<QByteArray> names = last().headerNames();
    EXPECT_LT(names.indexOf("x-batch-id"), names.indexOf("x-service"));
    EXPECT_LT(names.indexOf("x-service"), names.indexOf("accept"));
    EXPECT_LT(names.indexOf("accept"), names.indexOf("content-type"));
    // Nine operations with one request each; a higher count would mean that something was
    // repeated.
    EXPECT_EQ(service.requests().size(), 9u);
}

TEST_F(ClientCalls, documentedStatusesDecodeAndUndocumentedOnesThrow)
{
    const Client api = client();
    // A documented status is a value and not an error, so finish returns normally and notFound()
    // picks the case. The plain text body does not matter.
    service.script("/invites/K7Q2M9XA", { Answer { 404, {}, "gone" } });
    EXPECT_NO_THROW((void)finish(api.invitesInviter({ { QStringLiteral("K7Q2M9XA") }, {} })).value->notFound());
    service.script("/samples", { Answer { 409 } });
    EXPECT_NO_THROW((void)finish(api.samplesAccept({ {}, { sample() } })).value->conflict());
    service.script("/identity/oauth2/token", { Answer::json(400, R"({"error":"invalid_grant"})") });
    const auto refused = finish(
        api.identityToken({ {}, { { Schemas::TokenRequest::GrantTypePayload::refreshToken, QStringLiteral("c") } } }));
    EXPECT_EQ(refused.value->badRequest().body.json.error, QStringLiteral("invalid_grant"));
    // Caught by hand, because the description is checked as well as the type. It names the case
    // that was asked for and the one that arrived.
    try {
        (void)refused.value->ok();
        ADD_FAILURE() << "ok() of a bad request";
    } catch (const Operations::UnexpectedStatusError& error) {
        EXPECT_EQ(
            error.description(), QStringLiteral("Unexpected response, expected status code: ok, response: badRequest"));
    }

    // The status is documented but the body lacks a required key, so the call fails. The message
    // names the operation, the key, the status and the media type.
    service.script("/identity/oauth2/token", { Answer::json(400, R"({"error_description":"no code"})") });
    EXPECT_EQ(finish(api.identityToken(
                         { {}, { { Schemas::TokenRequest::GrantTypePayload::refreshToken, QStringLiteral("c") } } }))
                  .error,
        APIError::contract(QStringLiteral("identityToken: missing error, in a 400 with application/json")));

    // A 404 is not documented for the model list, so it becomes a rejection that carries the
    // identifier from the response's own header.
    service.script("/models", { Answer { 404, { { "X-Request-Id", "srv-7" } } } });
    EXPECT_EQ(finish(api.modelsCurrent()).error, APIError::rejected(404, QStringLiteral("srv-7")));
    // An undocumented 200 breaks the contract even though it is a success status: this operation
    // expects 204.
    service.script("/invites/accept", { Answer { 200 } });
    EXPECT_EQ(finish(api.invitesAccept({ { { QStringLiteral("K") } } })).error,
        APIError::contract(QStringLiteral("status 200")));
    // The error names 302 itself, which shows that the redirect is not followed.
    service.script("/models", { Answer { 302, { { "Location", "https://elsewhere.example.org/" } } } });
    EXPECT_EQ(finish(api.modelsCurrent()).error, APIError::contract(QStringLiteral("status 302")));
}

// One answer to the model list. An empty contentType sends no such header. The name becomes part
// of the test's name, so it must be unique and hold only letters, digits or underscores.
struct ContentTypeCase {
    const char* name;
    std::optional<const char*> contentType;
    const char* body;
    std::optional<const char*> contract; // the broken contract's message; empty: decodes
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ContentTypeCase; without it a failure prints the raw bytes of the struct.
void PrintTo(const ContentTypeCase& c, std::ostream* os)
{
    *os << c.name;
}

class ContentTypes : public ClientCalls, public ::testing::WithParamInterface<ContentTypeCase> { };

const char* modelsBody
    = R"({"audio":{"public":{"id":"a","url":"u"}},"video":{"public":{"id":"v","url":"u"}},"format":{"id":"f","url":"u"}})";

TEST_P(ContentTypes, readJsonUnlessAnotherMediaTypeIsNamed)
{
    const ContentTypeCase& c = GetParam();
    Answer answer { 200, {}, c.body };
    if (c.contentType)
        answer.headers.append(QPair<QByteArray, QByteArray>("Content-Type", *c.contentType));
    service.script("/models", { answer });
    const auto outcome = finish(client().modelsCurrent());
    if (c.contract)
        EXPECT_EQ(outcome.error, APIError::contract(QString::fromUtf8(*c.contract)));
    else
        EXPECT_FALSE(outcome.error) << outcome.error->what();
}

// Case and parameters are ignored, wildcards count as JSON, and so does a value that cannot be
// parsed. A clearly named other type is refused even though the body would decode. For a missing
// key the message gives the path to it, such as audio.public.
INSTANTIATE_TEST_SUITE_P(Cases, ContentTypes,
    ::testing::Values(ContentTypeCase { "absent", std::nullopt, modelsBody, std::nullopt },
        ContentTypeCase { "withCharset", "Application/JSON; charset=utf-8", modelsBody, std::nullopt },
        ContentTypeCase { "wildcard", "*/*", modelsBody, std::nullopt },
        ContentTypeCase { "subtypeWildcard", "application/*", modelsBody, std::nullopt },
        ContentTypeCase { "unparsable", "json please", modelsBody, std::nullopt },
        ContentTypeCase {
            "html", "text/html", modelsBody, "modelsCurrent: UnexpectedContentTypeError, in a 200 with text/html" },
        ContentTypeCase { "emptyBody", "application/json", "",
            "modelsCurrent: MissingResponseBodyError, in a 200 with application/json" },
        ContentTypeCase { "missingKey", "application/json", R"({"audio":{},"video":{},"format":{}})",
            "modelsCurrent: missing audio.public, in a 200 with application/json" }),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ClientCalls, acceptListsQualitiesWithThreeDecimals)
{
    Operations::ModelsCurrent::Input input;
    // Qualities are given in thousandths, so 500 is written as q=0.500. The input already lists
    // application/json, which stays first and carries no quality.
    input.headers.accept.append({ Operations::AcceptableContentType(QStringLiteral("Text/Plain")), 500 });
    (void)finish(client().modelsCurrent(input));
    EXPECT_EQ(last().header("accept"), "application/json, Text/Plain; q=0.500");
    EXPECT_TRUE(Operations::AcceptableContentType(QStringLiteral("APPLICATION/json")).isJson());
    EXPECT_EQ(Operations::AcceptableContentType(QStringLiteral("Text/Plain")).rawValue(), QStringLiteral("Text/Plain"));
}

TEST_F(ClientCalls, invitationCodesThatNameAnotherPathAreRefusedBeforeSending)
{
    // Dot segments are removed when a URL is resolved, and an empty code leaves no segment, so
    // each would address something other than an invitation.
    for (const QString& code : { QStringLiteral("."), QStringLiteral(".."), QString() }) {
        const auto outcome = finish(client().invitesInviter({ { code }, {} }));
        EXPECT_EQ(outcome.error, APIError::contract(QStringLiteral("invitesInviter: InvalidPathParameterError")));
    }
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(ClientCalls, aRefusedTokenIsRenewedOnceAndTheIdentifierKept)
{
    // Only the first request gets the 401. The client reports t1 as refused, receives t2 and sends
    // the call again under the same identifier, which makes two requests for one call.
    service.script("/auth/me", { Answer { 401 } });
    const auto me = finish(client().accountMe());
    ASSERT_FALSE(me.error) << me.error->what();
    ASSERT_EQ(service.requests().size(), 2u);
    EXPECT_EQ(service.requests()[0].header("authorization"), "Bearer t1");
    EXPECT_EQ(service.requests()[1].header("authorization"), "Bearer t2");
    EXPECT_EQ(service.requests()[0].header("x-request-id"), service.requests()[1].header("x-request-id"));
    EXPECT_EQ(tokens->refused, std::vector<QString> { QStringLiteral("t1") });

    // With no token now and none to be renewed, samplesAccept fails before sending, so the count
    // stays at 2.
    tokens->current.reset();
    tokens->renewed.reset();
    EXPECT_EQ(finish(client().samplesAccept({ {}, { sample() } })).error, APIError::unauthenticated());
    EXPECT_EQ(service.requests().size(), 2u);
    // The model list may go out without a token, so it is sent unsigned. Its 401 ends the call
    // with no second attempt, which brings the count to 3.
    service.script("/models", { Answer { 401 } });
    EXPECT_EQ(finish(client().modelsCurrent()).error, APIError::unauthenticated());
    EXPECT_EQ(service.requests().back().header("authorization"), std::nullopt);
    EXPECT_EQ(service.requests().size(), 3u);
}

TEST_F(ClientCalls, withoutCredentialsNothingIsSigned)
{
    // With no token source at all, accountMe is still sent, only without the authorization header.
    const Client anonymous(service.url(), nullptr, Retry::none(), transport, APILog::none());
    EXPECT_FALSE(finish(anonymous.accountMe()).error);
    EXPECT_FALSE(finish(anonymous.modelsCurrent()).error);
    for (const auto& request : service.requests())
        EXPECT_EQ(request.header("authorization"), std::nullopt);
}

} // namespace
