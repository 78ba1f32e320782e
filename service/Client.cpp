/*
 * Turns typed operation inputs into HTTP requests and responses into typed outputs. An operation
 * method fills a Request with path, headers and encoded body, then hands it to run() with a small
 * reader that picks the output by status. run() sends it through the stages built by chain() and
 * wraps a failed read together with the response. The operation methods are plain functions, not
 * coroutines: they finish with their input before they return, and the task from run() owns what
 * it uses afterwards.
 */
#include "service/Client.hpp"

#include "platform/http/ClientError.hpp"
#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"
#include "schemas/URIEscaping.hpp"
#include "service/AuthMiddleware.hpp"
#include "service/ErrorMiddleware.hpp"
#include "service/FixedTokenMiddleware.hpp"
#include "service/LoggingMiddleware.hpp"
#include "service/RetryMiddleware.hpp"
#include "service/TelemetryHeaderMiddleware.hpp"

namespace veltrin {

using namespace platform::http;
namespace json = platform::json;
namespace Schemas = Components::Schemas;

UnexpectedContentTypeError::UnexpectedContentTypeError(const QString& received)
    : std::runtime_error("Unexpected content type, expected: application/json, received: " + received.toStdString())
{
}

MissingResponseBodyError::MissingResponseBodyError()
    : std::runtime_error("Missing required response body")
{
}

InvalidPathParameterError::InvalidPathParameterError()
    : std::invalid_argument("the invitation code is not a single path segment")
{
}

namespace {

const QString contentTypeField = QStringLiteral("Content-Type");

// The order matters. Authentication stands outside the retry stage, so whatever that stage sends
// again carries the same token, while the second send after a renewal passes through the retry
// stage afresh. Logging and error handling stand outside both and see the outcome of the call, not
// its single attempts.
std::vector<std::shared_ptr<const Middleware>> chain(
    std::shared_ptr<const Middleware> authentication, Retry retry, APILog log)
{
    // `log` is copied here and moved into the last stage below, so this use has to come first.
    std::vector<std::shared_ptr<const Middleware>> middlewares {
        std::make_shared<TelemetryHeaderMiddleware>(),
        std::make_shared<LoggingMiddleware>(log),
        std::make_shared<ErrorMiddleware>(),
    };
    // Null for a client without credentials, whose requests then go out unsigned.
    if (authentication)
        middlewares.push_back(std::move(authentication));
    middlewares.push_back(std::make_shared<RetryMiddleware>(std::move(retry), std::move(log)));
    return middlewares;
}

Request request(QLatin1StringView method, QString path)
{
    return { QString(method), std::move(path), {} };
}

void accept(Request& request, const QList<Operations::AcceptEntry>& entries)
{
    request.fields.set(QStringLiteral("Accept"), Operations::acceptField(entries));
}

// Sets the fields that describe the bytes and makes the body from them. The size has to be read
// before the bytes are moved away. It counts encoded bytes, not characters: "é" sent as UTF-8
// counts 2.
BodyPtr withBody(Request& request, QByteArray bytes, const QString& contentType)
{
    request.fields.set(contentTypeField, contentType);
    request.fields.set(QStringLiteral("Content-Length"), QString::number(bytes.size()));
    return makeBody(std::move(bytes));
}

template <typename Schema> BodyPtr jsonBody(Request& request, const Schema& schema)
{
    return withBody(
        request, json::write(schema.encode(), json::Style::pretty), QStringLiteral("application/json; charset=utf-8"));
}

template <typename Schema> BodyPtr formBody(Request& request, const Schema& schema)
{
    return withBody(request, schema.formEncoded(), QStringLiteral("application/x-www-form-urlencoded"));
}

// Whether a received Content-Type lets the body be read as JSON: no field, one
// that is no "type/subtype", or a wildcard, count as JSON.
void checkJsonContentType(const Fields& fields)
{
    // Without the field the body is simply tried as JSON; json::parse() in readJson() then
    // decides.
    const std::optional<QString> received = fields.value(contentTypeField);
    if (!received)
        return;
    // Cuts off the parameters: "application/json; charset=utf-8" becomes "application/json".
    const QString essence = received->section(u';', 0, 0).trimmed();
    const QStringList parts = essence.split(u'/');
    const auto isToken = [](const QString& part) {
        return !part.isEmpty() && std::none_of(part.begin(), part.end(), [](QChar c) { return c.isSpace(); });
    };
    // A malformed value is let through rather than refused: "json" has one part, and
    // "application/" has an empty second part, so both return here and count as JSON.
    if (parts.size() != 2 || !isToken(parts[0]) || !isToken(parts[1]))
        return;
    if (parts[0] == u'*' || parts[1] == u'*')
        return;
    // Apart from case the match is exact: "Application/JSON" passes, while "text/html" and
    // "application/problem+json" throw. The error names the type without its parameters.
    if (parts[0].compare(QLatin1StringView("application"), Qt::CaseInsensitive) != 0
        || parts[1].compare(QLatin1StringView("json"), Qt::CaseInsensitive) != 0)
        throw UnexpectedContentTypeError(essence);
}

template <typename Schema> Operations::JsonBody<Schema> readJson(const Exchange& exchange)
{
    // The type is checked before the body, so a wrong type is reported as such even when the body
    // is missing too.
    checkJsonContentType(exchange.response.fields);
    if (!exchange.body)
        throw MissingResponseBodyError();
    return { Schema::decode(json::parse(exchange.body->bytes)) };
}

// Hands on status, fields and body as they came, with no content type check, so that the caller
// can judge the answer itself.
Operations::Undocumented undocumented(const Exchange& exchange)
{
    return { exchange.response.status, { exchange.response.fields, exchange.body } };
}

// Sends through the chain and reads the answer with `read`; a reading failure
// is wrapped with the response.
template <typename Output, typename Read>
QCoro::Task<Output> run(UniversalClient client, QLatin1StringView operationId, Request request, BodyPtr body,
    std::stop_token token, Read read)
{
    const QString id(operationId);
    // The request is passed as a named value and kept, because the ClientError below needs it. The
    // send stands outside the try block, so its errors pass through as they are and are not
    // wrapped a second time.
    const Exchange exchange = co_await client.send(request, std::move(body), id, std::move(token));
    try {
        co_return read(exchange);
    } catch (...) {
        throw ClientError(id, request, exchange.response, std::current_exception());
    }
}

// Reports a request that could not be built. As a coroutine it delivers the error when the task is
// awaited, the same way a failed send does, instead of throwing out of the operation method.
// Request and response are left empty because neither exists yet.
QCoro::Task<Operations::InvitesInviter::Output> failedBuild(QLatin1StringView operationId, std::exception_ptr error)
{
    throw ClientError(QString(operationId), {}, std::nullopt, error);
    // Not reached, but the co_return is what makes this function a coroutine.
    co_return Operations::InvitesInviter::Output(Operations::InvitesInviter::NotFound {});
}

} // namespace

// Null `credentials` leave out the authentication stage. The token holder builds its own client
// that way, so that fetching a token does not in turn ask for one.
Client::Client(QUrl serverUrl, std::shared_ptr<TokenSource> credentials, Retry retry,
    std::shared_ptr<platform::http::Transport> transport, APILog log)
    : m_client(std::move(serverUrl),
        chain(credentials ? std::make_shared<AuthMiddleware>(std::move(credentials)) : nullptr, std::move(retry),
            std::move(log)),
        std::move(transport))
{
}

// The fixed token takes the place of AuthMiddleware in the chain, so no token source is asked and
// no renewal follows a 401.
Client Client::signedWith(
    QUrl serverUrl, QString accessToken, Retry retry, std::shared_ptr<platform::http::Transport> transport, APILog log)
{
    return Client(UniversalClient(std::move(serverUrl),
        chain(std::make_shared<FixedTokenMiddleware>(std::move(accessToken)), std::move(retry), std::move(log)),
        std::move(transport)));
}

QCoro::Task<Operations::AccountMe::Output> Client::accountMe(
    Operations::AccountMe::Input input, std::stop_token token) const
{
    using Op = Operations::AccountMe;
    Request r = request(QLatin1StringView("GET"), QStringLiteral("/auth/me"));
    accept(r, input.headers.accept);
    // There is no body, so nullptr is passed and neither Content-Type nor Content-Length is set.
    return run<Op::Output>(
        m_client, Op::id, std::move(r), nullptr, std::move(token), [](const Exchange& e) -> Op::Output {
            // A 200 with the wrong media type, no body or undecodable JSON throws inside the
            // reader and reaches the caller as a ClientError holding the response.
            if (e.response.status == 200)
                return Op::Ok { readJson<Schemas::Account>(e) };
            return undocumented(e);
        });
}

QCoro::Task<Operations::IdentityToken::Output> Client::identityToken(
    Operations::IdentityToken::Input input, std::stop_token token) const
{
    using Op = Operations::IdentityToken;
    Request r = request(QLatin1StringView("POST"), QStringLiteral("/identity/oauth2/token"));
    accept(r, input.headers.accept);
    // formBody() also writes fields into `r`, so it has to run before `r` is moved into run().
    BodyPtr body = formBody(r, input.body.urlEncodedForm);
    return run<Op::Output>(
        m_client, Op::id, std::move(r), std::move(body), std::move(token), [](const Exchange& e) -> Op::Output {
            switch (e.response.status) {
            case 200:
                return Op::Ok { readJson<Schemas::Tokens>(e) };
            // A refused grant is a documented answer, not an exception here: 400 and 401 both
            // carry a TokenError, and Credentials::exchange() turns either into "no tokens".
            case 400:
                return Op::BadRequest { readJson<Schemas::TokenError>(e) };
            case 401:
                return Op::Unauthorized { readJson<Schemas::TokenError>(e) };
            default:
                return undocumented(e);
            }
        });
}

QCoro::Task<Operations::IdentityRevoke::Output> Client::identityRevoke(
    Operations::IdentityRevoke::Input input, std::stop_token token) const
{
    using Op = Operations::IdentityRevoke;
    Request r = request(QLatin1StringView("POST"), QStringLiteral("/identity/oauth2/revoke"));
    accept(r, input.headers.accept);
    BodyPtr body = formBody(r, input.body.urlEncodedForm);
    return run<Op::Output>(
        m_client, Op::id, std::move(r), std::move(body), std::move(token), [](const Exchange& e) -> Op::Output {
            switch (e.response.status) {
            // Success is told by the status alone; a body that came along is not read and its type
            // is not checked.
            case 200:
                return Op::Ok {};
            case 400:
                return Op::BadRequest { readJson<Schemas::TokenError>(e) };
            default:
                return undocumented(e);
            }
        });
}

QCoro::Task<Operations::AttributionUpsert::Output> Client::attributionUpsert(
    Operations::AttributionUpsert::Input input, std::stop_token token) const
{
    using Op = Operations::AttributionUpsert;
    Request r = request(QLatin1StringView("POST"), QStringLiteral("/attribution"));
    accept(r, input.headers.accept);
    // The body goes out as JSON, unlike the two identity calls above, which are form encoded.
    BodyPtr body = jsonBody(r, input.body.json);
    return run<Op::Output>(
        m_client, Op::id, std::move(r), std::move(body), std::move(token), [](const Exchange& e) -> Op::Output {
            if (e.response.status == 200)
                return Op::Ok { readJson<Schemas::AttributionResponse>(e) };
            return undocumented(e);
        });
}

QCoro::Task<Operations::InvitesInviter::Output> Client::invitesInviter(
    Operations::InvitesInviter::Input input, std::stop_token token) const
{
    using Op = Operations::InvitesInviter;
    // Escaping leaves "." and ".." as they are, and they would name another path.
    const QString& code = input.path.code;
    // An empty code would leave just "/invites/". The check comes before anything is sent, so the
    // caller gets an InvalidPathParameterError inside a ClientError without a response.
    if (code.isEmpty() || code == u'.' || code == QLatin1StringView(".."))
        return failedBuild(Op::id, std::make_exception_ptr(InvalidPathParameterError()));
    // Just the code is escaped; the fixed prefix keeps its slashes.
    Request r = request(
        QLatin1StringView("GET"), QLatin1StringView("/invites/") + QString::fromLatin1(Schemas::uriEscaped(code)));
    accept(r, input.headers.accept);
    return run<Op::Output>(
        m_client, Op::id, std::move(r), nullptr, std::move(token), [](const Exchange& e) -> Op::Output {
            switch (e.response.status) {
            case 200:
                return Op::Ok { readJson<Schemas::Inviter>(e) };
            // This status becomes an output of its own and needs no body, so a caller can tell it
            // from the statuses reported as Undocumented.
            case 404:
                return Op::NotFound {};
            default:
                return undocumented(e);
            }
        });
}

QCoro::Task<Operations::InvitesAccept::Output> Client::invitesAccept(
    Operations::InvitesAccept::Input input, std::stop_token token) const
{
    using Op = Operations::InvitesAccept;
    // No Accept field is set, as the one documented success has no body to negotiate.
    Request r = request(QLatin1StringView("POST"), QStringLiteral("/invites/accept"));
    BodyPtr body = jsonBody(r, input.body.json);
    return run<Op::Output>(
        m_client, Op::id, std::move(r), std::move(body), std::move(token), [](const Exchange& e) -> Op::Output {
            // Exactly 204 is meant: a 200 would come back as Undocumented.
            if (e.response.status == 204)
                return Op::NoContent {};
            return undocumented(e);
        });
}

QCoro::Task<Operations::ModelsCurrent::Output> Client::modelsCurrent(
    Operations::ModelsCurrent::Input input, std::stop_token token) const
{
    using Op = Operations::ModelsCurrent;
    Request r = request(QLatin1StringView("GET"), QStringLiteral("/models"));
    accept(r, input.headers.accept);
    return run<Op::Output>(
        m_client, Op::id, std::move(r), nullptr, std::move(token), [](const Exchange& e) -> Op::Output {
            // Other 2xx statuses are not read as models: a 204, for example, ends up as
            // Undocumented instead of failing for its missing body.
            if (e.response.status == 200)
                return Op::Ok { readJson<Schemas::Models>(e) };
            return undocumented(e);
        });
}

QCoro::Task<Operations::SamplesAccept::Output> Client::samplesAccept(
    Operations::SamplesAccept::Input input, std::stop_token token) const
{
    using Op = Operations::SamplesAccept;
    Request r = request(QLatin1StringView("POST"), QStringLiteral("/samples"));
    accept(r, input.headers.accept);
    BodyPtr body = jsonBody(r, input.body.json);
    return run<Op::Output>(
        m_client, Op::id, std::move(r), std::move(body), std::move(token), [](const Exchange& e) -> Op::Output {
            switch (e.response.status) {
            case 200:
                return Op::Ok { readJson<Schemas::SampleStatus>(e) };
            // A conflict is answered without its body, so the caller learns that it happened but
            // gets no SampleStatus with it.
            case 409:
                return Op::Conflict {};
            default:
                return undocumented(e);
            }
        });
}

QCoro::Task<Operations::TelemetryIngest::Output> Client::telemetryIngest(
    Operations::TelemetryIngest::Input input, std::stop_token token) const
{
    using Op = Operations::TelemetryIngest;
    Request r = request(QLatin1StringView("POST"), QStringLiteral("/telemetry/ingest"));
    // Both values travel URI-escaped, so reserved characters in them arrive percent-encoded.
    r.fields.set(QStringLiteral("x-batch-id"), QString::fromLatin1(Schemas::uriEscaped(input.headers.xBatchId)));
    r.fields.set(QStringLiteral("x-service"), QString::fromLatin1(Schemas::uriEscaped(input.headers.xService)));
    accept(r, input.headers.accept);
    BodyPtr body = jsonBody(r, input.body.json);
    return run<Op::Output>(
        m_client, Op::id, std::move(r), std::move(body), std::move(token), [](const Exchange& e) -> Op::Output {
            if (e.response.status == 200)
                return Op::Ok { readJson<Schemas::TelemetryIngestResponse>(e) };
            return undocumented(e);
        });
}

} // namespace veltrin
