/*
 * Runs the service's HTTP middlewares, mostly one at a time, inside a real UniversalClient whose
 * transport answers from a script. A test builds a Chain with its middleware and steps, sends a
 * request under an operation name, then checks both the status or error the caller got and the
 * requests the transport recorded. The operation name matters as much as the request, because the
 * middlewares choose by it whether to sign, decode or accept a status. The authentication cases
 * pair two middlewares, and the last test only counts what Client assembles.
 */
#include "platform/concurrency/tests/ConcurrencyTesting.hpp"
#include "platform/http/UniversalClient.hpp"
#include "service/APIError.hpp"
#include "service/AuthMiddleware.hpp"
#include "service/Client.hpp"
#include "service/ErrorMiddleware.hpp"
#include "service/FixedTokenMiddleware.hpp"
#include "service/RetryMiddleware.hpp"
#include "service/TelemetryHeaderMiddleware.hpp"
#include "service/tests/ServiceTesting.hpp"

#include <gtest/gtest.h>

#include <ostream>

using namespace veltrin;
using namespace veltrin::testing;
namespace http = veltrin::platform::http;
using Step = ScriptedTransport::Step;

namespace {

struct Chain {
    // Without steps given, the script holds a single 200, so a second send would run out of
    // answers and fail as unscripted.
    explicit Chain(std::shared_ptr<const http::Middleware> middleware, std::vector<Step> steps = { { 200 } })
        : transport(std::make_shared<ScriptedTransport>())
        , client(QUrl(QStringLiteral("https://api.example.org")), { std::move(middleware) }, transport)
    {
        transport->script(std::move(steps));
    }

    // Sends `request` under `operation`; answers the status or rethrows.
    int send(const QString& operation, http::Request request = { QStringLiteral("GET"), QStringLiteral("/"), {} },
        http::BodyPtr body = nullptr)
    {
        // The scripted transport answers on a later turn of the executor, so the task must be
        // driven to its end before a status can be read.
        auto task = client.send(std::move(request), std::move(body), operation, {});
        return platform::complete(task).response.status;
    }

    // Turns whatever send throws into an APIError, so that a test can compare it by value. If
    // nothing is thrown, the test is marked as failed and a placeholder error is returned, which
    // lets the caller's comparison run on.
    APIError failure(
        const QString& operation, http::Request request = { QStringLiteral("GET"), QStringLiteral("/"), {} })
    {
        try {
            send(operation, std::move(request));
        } catch (...) {
            return APIError::from(std::current_exception());
        }
        ADD_FAILURE() << "no failure";
        return APIError::contract({});
    }

    // An index past the last recorded request throws from at(), while a field that was not sent
    // gives nullopt. Tests use that difference to tell an unsigned request from one that never
    // went out.
    [[nodiscard]] std::optional<QString> sentField(size_t index, const char* name) const
    {
        return transport->sent().at(index).request.fields.value(QString::fromLatin1(name));
    }

    // Must stay declared before the client, whose initializer reads it. The tests keep this
    // pointer to look at the record after a send.
    std::shared_ptr<ScriptedTransport> transport;
    http::UniversalClient client;
};

http::Fields requestId(const char* id)
{
    return { { QStringLiteral("X-Request-Id"), QString::fromLatin1(id) } };
}

TEST(ErrorMiddleware, passesDocumentedStatusesAndThrowsForTheRest)
{
    const auto error = std::make_shared<ErrorMiddleware>();
    // The same 404 is an ordinary answer for this operation and an error for modelsCurrent below,
    // so the verdict depends on the operation as well as the number.
    EXPECT_EQ(Chain(error, { { 404 } }).send(QStringLiteral("invitesInviter")), 404);
    const http::Request withId { QStringLiteral("GET"), QStringLiteral("/models"), requestId("from-request") };
    // Both sides carry an identifier here, and the one from the response wins.
    EXPECT_EQ(Chain(error, { { 404, requestId("from-response") } }).failure(QStringLiteral("modelsCurrent"), withId),
        APIError::rejected(404, QStringLiteral("from-response")));
    // The response has no identifier this time, so the error falls back to the one the request was
    // sent with.
    EXPECT_EQ(Chain(error, { { 404 } }).failure(QStringLiteral("modelsCurrent"), withId),
        APIError::rejected(404, QStringLiteral("from-request")));
    // Even a 200 is refused when the operation does not list it, and the error's text names the
    // status.
    EXPECT_EQ(Chain(error, { { 200 } }).failure(QStringLiteral("invitesAccept")),
        APIError::contract(QStringLiteral("status 200")));
    // A name the middleware does not know has no list to check against: 299 still passes as a
    // success, while 302 below is a contract error.
    EXPECT_EQ(Chain(error, { { 299 } }).send(QStringLiteral("somethingNew")), 299);
    EXPECT_EQ(Chain(error, { { 302 } }).failure(QStringLiteral("somethingNew")),
        APIError::contract(QStringLiteral("status 302")));
}

TEST(FixedTokenMiddleware, signsAllButUnauthenticatedOperationsAndNeverResends)
{
    // The 401 comes first on purpose. A middleware that sent again would take the 200 behind it,
    // and the first expectation would see 200 instead of 401.
    Chain chain(std::make_shared<FixedTokenMiddleware>(QStringLiteral("tok")), { { 401 }, { 200 }, { 200 } });
    EXPECT_EQ(chain.send(QStringLiteral("accountMe")), 401);
    EXPECT_EQ(chain.send(QStringLiteral("identityToken")), 200);
    EXPECT_EQ(chain.send(QStringLiteral("somethingNew")), 200);
    ASSERT_EQ(chain.transport->sent().size(), 3u);
    // Looked up in lower case to show that field names match whatever their case.
    EXPECT_EQ(chain.sentField(0, "authorization"), QStringLiteral("Bearer tok"));
    EXPECT_EQ(chain.sentField(1, "Authorization"), std::nullopt);
    EXPECT_EQ(chain.sentField(2, "Authorization"), QStringLiteral("Bearer tok"));
}

// One row of the header table: the values put in the request and the single value expected at the
// transport, where nullopt means that the field must be missing.
struct HeaderCase {
    const char* name;
    const char* operation;
    std::vector<const char*> sent; // the fields "x-service" as the client wrote them
    std::optional<const char*> received;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class TelemetryHeaders : public ::testing::TestWithParam<HeaderCase> { };

TEST_P(TelemetryHeaders, sendThePlainTextOfTelemetryFieldsOnly)
{
    const HeaderCase& c = GetParam();
    Chain chain(std::make_shared<TelemetryHeaderMiddleware>());
    http::Request request { QStringLiteral("POST"), QStringLiteral("/telemetry/ingest"), {} };
    // Each value is appended as a field of its own under the same name, which is what gives the
    // severalJoined case something to join.
    for (const char* value : c.sent)
        request.fields.append(QStringLiteral("X-Service"), QString::fromLatin1(value));
    chain.send(QString::fromLatin1(c.operation), request);
    const auto& fields = chain.transport->sent().at(0).request.fields;
    EXPECT_EQ(fields.value(QStringLiteral("x-service")),
        c.received ? std::optional(QString::fromUtf8(*c.received)) : std::nullopt);
}

// In severalJoined, "a%2C" decodes to "a," and joining it to "b" with a comma and a space gives
// "a,, b". "%ZZ" is no valid escape and stays as it is. "%0D%0A" would decode to a line break,
// which a header value cannot hold, so that whole value stays encoded.
INSTANTIATE_TEST_SUITE_P(Cases, TelemetryHeaders,
    ::testing::Values(HeaderCase { "decoded", "telemetryIngest", { "a%20b" }, "a b" },
        HeaderCase { "utf8", "telemetryIngest", { "caf%C3%A9" }, "café" },
        HeaderCase { "malformedUnchanged", "telemetryIngest", { "%ZZ" }, "%ZZ" },
        HeaderCase { "lineBreakRefused", "telemetryIngest", { "a%0D%0AX-Evil:%201" }, "a%0D%0AX-Evil:%201" },
        HeaderCase { "severalJoined", "telemetryIngest", { "a%2C", "b" }, "a,, b" },
        HeaderCase { "otherOperationUntouched", "modelsCurrent", { "a%20b" }, "a%20b" },
        HeaderCase { "absentStaysAbsent", "telemetryIngest", {}, std::nullopt }),
    [](const auto& info) { return std::string(info.param.name); });

// Authentication ------------------------------------------------------------

struct AuthCase {
    const char* name;
    const char* operation;
    // What the token holder has at the start; nullopt stands for a caller who is not signed in.
    std::optional<QString> token;
    // What a renewal yields; nullopt means that renewing gives no token.
    std::optional<QString> renewed;
    std::vector<Step> steps;
    // A nullopt entry is a send without the field. The length of the list is also the expected
    // number of sends.
    std::vector<std::optional<QString>> authorizations; // one per send
    std::optional<APIError::Case> error;
    // Counts calls of token() only. A renewal goes through renew(), so a case that renews still
    // expects 1.
    int tokenCalls;
    bool singleBody = false;
};

void PrintTo(const AuthCase& c, std::ostream* os)
{
    *os << c.name;
}

class Authentication : public ::testing::TestWithParam<AuthCase> { };

TEST_P(Authentication, signsRenewsOnceAndRefusesWithoutAToken)
{
    const AuthCase& c = GetParam();
    auto tokens = std::make_shared<FakeTokens>();
    tokens->current = c.token;
    tokens->renewed = c.renewed;
    Chain chain(std::make_shared<AuthMiddleware>(tokens), c.steps);
    // Chain takes a single middleware, so its client is replaced by one with two. The transport is
    // kept, and with it the script and the record. ErrorMiddleware is needed because
    // AuthMiddleware's answer to a last 401 is checked here as an error, not as a status.
    chain.client = http::UniversalClient(QUrl(QStringLiteral("https://api.example.org")),
        { std::make_shared<ErrorMiddleware>(), std::make_shared<AuthMiddleware>(tokens) }, chain.transport);
    const http::Request request { QStringLiteral("POST"), QStringLiteral("/"), {} };
    // A second send after a renewal needs the body again, so the default is one that can be read
    // many times.
    const http::BodyPtr body
        = http::makeBody("{}", c.singleBody ? http::Body::Iteration::single : http::Body::Iteration::multiple);
    std::optional<APIError> error;
    try {
        chain.send(QString::fromLatin1(c.operation), request, body);
    } catch (...) {
        error = APIError::from(std::current_exception());
    }
    EXPECT_EQ(error ? std::optional(error->kind()) : std::nullopt, c.error);
    // Stops the test on a wrong count, since the loop below indexes the record by the expected
    // list.
    ASSERT_EQ(chain.transport->sent().size(), c.authorizations.size());
    for (size_t i = 0; i < c.authorizations.size(); ++i)
        EXPECT_EQ(chain.sentField(i, "Authorization"), c.authorizations[i]) << "send " << i;
    EXPECT_EQ(tokens->tokenCalls, c.tokenCalls);
}

const QString bearer1 = QStringLiteral("Bearer t1");
const QString bearer2 = QStringLiteral("Bearer t2");
const auto t1 = std::optional(QStringLiteral("t1"));
const auto t2 = std::optional(QStringLiteral("t2"));

// In renewedAfter401 the first send carries t1 and gets 401, the renewal gives t2, and the second
// send gets 200. modelsCurrent may also go unsigned: when its renewal gives nothing it is sent
// again without a token, whereas samplesAccept fails at once. A request that went out unsigned is
// not renewed, so anonymousWithoutToken ends after one send although t2 was there to be had.
INSTANTIATE_TEST_SUITE_P(Cases, Authentication,
    ::testing::Values(AuthCase { "signed", "accountMe", t1, t2, { { 200 } }, { bearer1 }, std::nullopt, 1 },
        AuthCase {
            "renewedAfter401", "accountMe", t1, t2, { { 401 }, { 200 } }, { bearer1, bearer2 }, std::nullopt, 1 },
        AuthCase { "twice401", "samplesAccept", t1, t2, { { 401 }, { 401 } }, { bearer1, bearer2 },
            APIError::Case::unauthenticated, 1 },
        AuthCase { "renewalGivesNothing", "samplesAccept", t1, std::nullopt, { { 401 } }, { bearer1 },
            APIError::Case::unauthenticated, 1 },
        AuthCase { "anonymousRenewalGivesNothing", "modelsCurrent", t1, std::nullopt, { { 401 }, { 200 } },
            { bearer1, std::nullopt }, std::nullopt, 1 },
        AuthCase { "noTokenBeforeAnySend", "samplesAccept", std::nullopt, std::nullopt, {}, {},
            APIError::Case::unauthenticated, 1 },
        AuthCase { "anonymousWithoutToken", "modelsCurrent", std::nullopt, t2, { { 401 } }, { std::nullopt },
            APIError::Case::unauthenticated, 1 },
        AuthCase { "unauthenticatedOperationNeverAsks", "telemetryIngest", t1, t2, { { 200 } }, { std::nullopt },
            std::nullopt, 0 },
        AuthCase { "unknownOperationIsSigned", "somethingNew", t1, t2, { { 200 } }, { bearer1 }, std::nullopt, 1 },
        AuthCase { "singleUseBodyNotResent", "accountMe", t1, t2, { { 401 } }, { bearer1 },
            APIError::Case::unauthenticated, 1, true }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AuthMiddlewareSign, replacesAnyAuthorization)
{
    const http::Request request { QStringLiteral("GET"), QStringLiteral("/"),
        { { QStringLiteral("authorization"), QStringLiteral("old") } } };
    EXPECT_EQ(AuthMiddleware::sign(request, QStringLiteral("new"), false).fields.value(QStringLiteral("Authorization")),
        QStringLiteral("Bearer new"));
    // With true as the last argument a missing token is allowed and the request comes back equal
    // to the original, its old field included. With false, as below, the same call throws.
    EXPECT_EQ(AuthMiddleware::sign(request, std::nullopt, true), request);
    EXPECT_THROW((void)AuthMiddleware::sign(request, std::nullopt, false), APIError);
}

TEST(RetryMiddleware, neverSendsABodyReadableOnlyOnceTwice)
{
    // The 200 is there to be taken by a wrong second send. The operation itself may be retried, as
    // the table in the retry tests shows, so only the single-use body holds the request back.
    Chain chain(std::make_shared<RetryMiddleware>(Retry::standard(), APILog::none()), { { 503 }, { 200 } });
    const http::Request request { QStringLiteral("POST"), QStringLiteral("/telemetry/ingest"), {} };
    EXPECT_EQ(
        chain.send(QStringLiteral("telemetryIngest"), request, http::makeBody("{}", http::Body::Iteration::single)),
        503);
    EXPECT_EQ(chain.transport->sent().size(), 1u);
}

TEST(ClientAssembly, hasFiveMiddlewaresWithCredentialsAndFourWithout)
{
    const auto transport = std::make_shared<ScriptedTransport>();
    const QUrl url(QStringLiteral("https://api.example.org"));
    // A null token source leaves one middleware out. Adding or removing a middleware in Client
    // means changing both counts.
    EXPECT_EQ(Client(url, nullptr, Retry::none(), transport, APILog::none()).universal().middlewares().size(), 4u);
    EXPECT_EQ(Client(url, std::make_shared<FakeTokens>(), Retry::none(), transport, APILog::none())
                  .universal()
                  .middlewares()
                  .size(),
        5u);
}

} // namespace
