/*
 * Checks how failures become APIError values, through two tables and a plain test. The first table
 * gives HTTP statuses to APIError::fromStatus and compares the error, its description and its
 * retry flag. The second makes exceptions, hands them over as exception pointers and compares what
 * APIError::from turns them into. The helpers between the tables build those exceptions and can be
 * nested: a decoding failure may be wrapped in a ClientError, with or without a response. The last
 * test covers equality and the cases that carry no status.
 */
#include "service/APIError.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/http/ClientError.hpp"
#include "platform/http/Transport.hpp"
#include "platform/json/Reader.hpp"
#include "schemas/Account.hpp"
#include "schemas/Models.hpp"
#include "service/Output.hpp"

#include <gtest/gtest.h>

#include <ostream>

using namespace veltrin;
namespace http = veltrin::platform::http;
namespace json = veltrin::platform::json;

namespace veltrin {
// Prints the request id beside the message, with "-" for none, because two errors can differ in
// the id alone. GoogleTest finds it by argument-dependent lookup, so it has to stand in the
// namespace of APIError.
void PrintTo(const APIError& error, std::ostream* os)
{
    *os << error.what() << " (id " << error.requestId().value_or(QStringLiteral("-")).toStdString() << ")";
}
} // namespace veltrin

namespace {

// At namespace scope, so that the captureless lambdas of the second table can use it as well.
const QString id = QStringLiteral("req-1");

struct StatusCase {
    const char* name;
    int status;
    APIError expected;
    const char* description;
    bool retryable;
};

// Without this overload GoogleTest would fall back to dumping the bytes of the parameter when a
// row fails.
void PrintTo(const StatusCase& c, std::ostream* os)
{
    *os << c.name;
}

class APIErrorFromStatus : public ::testing::TestWithParam<StatusCase> { };

TEST_P(APIErrorFromStatus, mapsStatusDescriptionAndRetry)
{
    const StatusCase& c = GetParam();
    // The id goes in for each status, yet the rows for 401 and for the broken contracts expect an
    // error built without one.
    const APIError error = APIError::fromStatus(c.status, id);
    EXPECT_EQ(error, c.expected);
    EXPECT_EQ(error.description(), QString::fromUtf8(c.description));
    EXPECT_EQ(error.isRetryable(), c.retryable);
}

// Among the 4xx rows 408 and 429 may be retried while 401 and 404 may not; among the 5xx rows 503
// may, 501 and 505 may not. Statuses outside both ranges (200, 302, 600) are broken contracts,
// described as "contract broken: status 302" and the like.
INSTANTIATE_TEST_SUITE_P(Cases, APIErrorFromStatus,
    ::testing::Values(StatusCase { "unauthorized", 401, APIError::unauthenticated(), "unauthenticated", false },
        StatusCase { "notFound", 404, APIError::rejected(404, id), "404", false },
        StatusCase { "timeout408", 408, APIError::rejected(408, id), "408", true },
        StatusCase { "tooMany", 429, APIError::rejected(429, id), "429", true },
        StatusCase { "unavailable", 503, APIError::server(503, id), "503", true },
        StatusCase { "notImplemented", 501, APIError::server(501, id), "501", false },
        StatusCase { "version505", 505, APIError::server(505, id), "505", false },
        StatusCase {
            "found", 302, APIError::contract(QStringLiteral("status 302")), "contract broken: status 302", false },
        StatusCase {
            "ok", 200, APIError::contract(QStringLiteral("status 200")), "contract broken: status 200", false },
        StatusCase {
            "beyond", 600, APIError::contract(QStringLiteral("status 600")), "contract broken: status 600", false }),
    [](const auto& info) { return std::string(info.param.name); });

// The operation name given here is what the expected messages of wrapped decoding failures begin
// with, as in "accountMe: missing audio.public".
http::ClientError wrapped(std::exception_ptr inner, std::optional<http::Response> response = std::nullopt)
{
    return http::ClientError(QStringLiteral("accountMe"), {}, std::move(response), std::move(inner));
}

// The exception is stored under the static type E, so callers must pass the concrete error and not
// a reference to a base, which would slice it.
template <typename E> std::exception_ptr thrown(E error)
{
    return std::make_exception_ptr(std::move(error));
}

// Parsing and decoding share one try block, so text that is no JSON and JSON of the wrong shape
// are both captured. Null comes back just when the text decodes after all, which means the row's
// text is wrong for its purpose.
std::exception_ptr decodingFailure(const char* text)
{
    try {
        (void)Components::Schemas::Models::decode(json::parse(text));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

struct ErrorCase {
    const char* name;
    // A function rather than a finished pointer, so that the exception is made while the test runs
    // and not while the table is set up.
    std::function<std::exception_ptr()> error;
    APIError expected;
};

void PrintTo(const ErrorCase& c, std::ostream* os)
{
    *os << c.name;
}

class APIErrorFromError : public ::testing::TestWithParam<ErrorCase> { };

TEST_P(APIErrorFromError, mapsEveryKindOfFailure)
{
    EXPECT_EQ(APIError::from(GetParam().error()), GetParam().expected);
}

// With no type the field is left unset instead of set empty, which the expected messages tell
// apart: "in a 200 with no content type" against "in a 200 with application/json".
http::Response withType(std::optional<QString> contentType)
{
    http::Response response { 200, {} };
    if (contentType)
        response.fields.set(QStringLiteral("content-type"), *contentType);
    return response;
}

// The three groups are present but empty, so decoding stops at the first key it needs and the
// message names audio.public.
const char* models = R"({"audio":{},"video":{},"format":{}})";

// The decoding messages tell three cases apart: an absent key is "missing", a null is "no String
// at", another type is "not String at". Wrapping a decoding failure puts the operation in front
// and, given a response, its status and content type behind. A type without a mapping of its own
// yields a contract error that holds just its class name.
INSTANTIATE_TEST_SUITE_P(Cases, APIErrorFromError,
    ::testing::Values(ErrorCase { "apiErrorUnchanged", [] { return thrown(APIError::rejected(409, id)); },
                          APIError::rejected(409, id) },
        ErrorCase { "transportCancelled",
            [] { return thrown(http::TransportError(http::TransportError::Code::cancelled, {})); },
            APIError::cancelled() },
        ErrorCase { "transportTimedOut",
            [] { return thrown(http::TransportError(http::TransportError::Code::timedOut, {})); },
            APIError::timedOut() },
        ErrorCase { "transportOther",
            [] { return thrown(http::TransportError(http::TransportError::Code::other, {})); },
            APIError::unreachable() },
        ErrorCase { "taskCancelled", [] { return thrown(platform::CancellationError()); }, APIError::cancelled() },
        ErrorCase { "wrappedTimeout",
            [] { return thrown(wrapped(thrown(http::TransportError(http::TransportError::Code::timedOut, {})))); },
            APIError::timedOut() },
        ErrorCase { "wrappedContractKeepsItsMessage",
            [] {
                // A response is attached here, yet neither it nor the operation name gets into the
                // message: an APIError inside the wrapper comes out as it was.
                return thrown(
                    wrapped(thrown(APIError::contract(QStringLiteral("status 200"))), withType(std::nullopt)));
            },
            APIError::contract(QStringLiteral("status 200")) },
        ErrorCase { "missingKey", [] { return decodingFailure(models); },
            APIError::contract(QStringLiteral("missing audio.public")) },
        ErrorCase { "typeMismatch", [] { return decodingFailure(R"({"audio":{"public":{"id":5}}})"); },
            APIError::contract(QStringLiteral("not String at audio.public.id")) },
        ErrorCase { "nullRequired", [] { return decodingFailure(R"({"audio":{"public":{"id":null}}})"); },
            APIError::contract(QStringLiteral("no String at audio.public.id")) },
        ErrorCase { "arrayIndex",
            [] {
                // Audio, video and format are complete, so that decoding reaches the catalog. The
                // number 1 stands in the first speech entry, hence index 0 in the path
                // catalog.speech.0.id.
                return decodingFailure(
                    R"({"audio":{"public":{"id":"a","url":"u"}},"video":{"public":{"id":"a","url":"u"}},
                    "format":{"id":"f","url":"u"},"catalog":{"speech":[{"id":1}],"video":[]}})");
            },
            APIError::contract(QStringLiteral("not String at catalog.speech.0.id")) },
        ErrorCase { "notAnObjectAtTheTop", [] { return decodingFailure("[]"); },
            APIError::contract(QStringLiteral("not Dictionary at the top")) },
        ErrorCase { "notJson", [] { return decodingFailure("<html>"); },
            APIError::contract(QStringLiteral("unreadable at the top")) },
        ErrorCase { "wrappedDecodingWithoutResponse", [] { return thrown(wrapped(decodingFailure(models))); },
            APIError::contract(QStringLiteral("accountMe: missing audio.public")) },
        ErrorCase { "wrappedDecodingWithResponse",
            [] { return thrown(wrapped(decodingFailure(models), withType(QStringLiteral("application/json")))); },
            APIError::contract(QStringLiteral("accountMe: missing audio.public, in a 200 with application/json")) },
        ErrorCase { "wrappedDecodingWithoutContentType",
            [] { return thrown(wrapped(decodingFailure(models), withType(std::nullopt))); },
            APIError::contract(QStringLiteral("accountMe: missing audio.public, in a 200 with no content type")) },
        ErrorCase { "unknownKind",
            [] { return thrown(Operations::UnexpectedStatusError(QStringLiteral("ok"), QStringLiteral("notFound"))); },
            APIError::contract(QStringLiteral("UnexpectedStatusError")) }),
    [](const auto& info) { return std::string(info.param.name); });

TEST(APIErrorEquality, comparesRequestIdentifiersAndMessages)
{
    EXPECT_NE(APIError::rejected(404, QStringLiteral("a")), APIError::rejected(404, QStringLiteral("b")));
    EXPECT_NE(APIError::rejected(404, QStringLiteral("a")), APIError::rejected(404));
    // Same status and no id on either side, so the kind alone keeps the two apart.
    EXPECT_NE(APIError::rejected(503), APIError::server(503));
    EXPECT_NE(APIError::contract(QStringLiteral("a")), APIError::contract(QStringLiteral("b")));
    EXPECT_EQ(APIError::unreachable().description(), QStringLiteral("unreachable"));
    EXPECT_EQ(APIError::timedOut().description(), QStringLiteral("timed out"));
    EXPECT_EQ(APIError::cancelled().description(), QStringLiteral("cancelled"));
    EXPECT_TRUE(APIError::unreachable().isRetryable());
    EXPECT_TRUE(APIError::timedOut().isRetryable());
    EXPECT_FALSE(APIError::cancelled().isRetryable());
    // An empty message makes no difference to the retry flag.
    EXPECT_FALSE(APIError::contract({}).isRetryable());
}

} // namespace
