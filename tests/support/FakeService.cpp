/*
 * Runs an HTTP server on the loopback address that records requests and answers them as a test
 * arranged. With no routes set, requests arrive at the missing handler, which takes the answer
 * from the path's script, else its answerer, else the built-in standard answers, else a 404. The
 * answer then goes to respond() at once, after its delay, or after release() when the path is
 * held. Nothing here takes a lock, so the members belong on the server's thread, whose event loop
 * must run for requests to be served.
 */
#include "tests/support/FakeService.hpp"

#include <QHostAddress>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

#include <stdexcept>
#include <utility>

namespace veltrin::testing {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

// Timers are children of `owner` (the server), so none outlives the socket it writes to.
// Writes only while the client's socket lives: a client that gave up (a
// time-out, a cancellation) has had its socket deleted by the server.
void respond(const std::shared_ptr<QHttpServerResponder>& responder, const FakeService::Answer& answer, QObject* owner)
{
    const QPointer<QTcpSocket> socket = responder->socket();
    if (!socket)
        return;
    responder->writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
    FakeService::Headers headers = answer.headers;
    // Announces the full size even for a trickled body, so the client knows that more is to come.
    headers.append({ "Content-Length", QByteArray::number(answer.body.size()) });
    for (const auto& [name, value] : headers)
        responder->writeHeader(name, value);
    if (answer.trickle.count() == 0) {
        responder->writeBody(answer.body);
        return;
    }
    // Finishes the headers first, so the client has the status one interval before the first body
    // byte.
    responder->writeBody(QByteArray());
    auto* timer = new QTimer(owner);
    auto sent = std::make_shared<qsizetype>(0);
    // Sends one byte per tick: a 3-byte body at 100 ms goes out at about 100, 200 and 300 ms, and
    // the next tick removes the timer. The captures keep the responder alive until then, and
    // `sent` is shared because the lambda cannot change its own copies.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, responder, socket, sent, body = answer.body] {
        if (!socket || *sent >= body.size()) {
            timer->deleteLater();
            return;
        }
        responder->writeBody(body.mid((*sent)++, 1));
    });
    timer->start(answer.trickle);
}

} // namespace

FakeService::Answer FakeService::Answer::json(int status, QByteArray body)
{
    return { status, { { "Content-Type", "application/json" } }, std::move(body) };
}

std::optional<QByteArray> FakeService::Recorded::header(const QByteArray& name) const
{
    // Stays empty when the header is absent, which differs from a header with an empty value.
    // Repeated headers are joined: "Accept: a" and "accept: b" give "a, b".
    std::optional<QByteArray> joined;
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        joined = joined ? *joined + ", " + value : value;
    }
    return joined;
}

QList<QByteArray> FakeService::Recorded::headerNames() const
{
    QList<QByteArray> names;
    for (const auto& header : headers)
        names.append(header.first.toLower());
    return names;
}

FakeService::FakeService()
    : m_server(std::make_unique<QHttpServer>())
{
    m_server->setMissingHandler([this](const QHttpServerRequest& request, QHttpServerResponder&& responder) {
        // Path and query are kept percent-encoded and apart, so a script for "/a b" must be
        // registered as "/a%20b", without any query.
        Recorded recorded { methodName(request.method()), request.url().path(QUrl::FullyEncoded).toLatin1(),
            request.headers(), request.body(), request.url().query(QUrl::FullyEncoded).toLatin1() };
        m_requests.push_back(recorded);
        Answer answer;
        auto& queue = m_scripts[recorded.path];
        // Each scripted answer serves one request: with 503 and 200 scripted, the first two
        // requests get those and the third falls through to the sources below.
        if (!queue.empty()) {
            answer = queue.front();
            queue.pop_front();
        } else if (const auto answerer = m_answerers.find(recorded.path); answerer != m_answerers.end()) {
            answer = answerer->second(recorded);
        } else if (auto standard = standardAnswer(recorded.method, recorded.path)) {
            answer = *standard;
        } else {
            answer = Answer { 404 };
        }
        // The responder can only be moved, while the closures and timers below need copies, so it
        // is shared.
        auto shared = std::make_shared<QHttpServerResponder>(std::move(responder));
        // The answer is already chosen here; for a held request, its delay starts to count at
        // release(), not at arrival.
        auto send = [this, shared, answer] {
            if (answer.delay.count() == 0)
                respond(shared, answer, m_server.get());
            else
                QTimer::singleShot(
                    answer.delay, m_server.get(), [this, shared, answer] { respond(shared, answer, m_server.get()); });
        };
        if (m_holding == recorded.path)
            m_held.push_back(std::move(send));
        else
            send();
    });
    // Port 0 lets the system pick a free port, so several services can run side by side; url()
    // gives the port picked.
    m_port = m_server->listen(QHostAddress::LocalHost, 0);
    if (m_port == 0)
        throw std::runtime_error("the fake service could not listen on 127.0.0.1");
}

FakeService::~FakeService() = default;

QUrl FakeService::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

void FakeService::hold(const QByteArray& path)
{
    m_holding = path;
}

// Ends the holding before sending, and sends in order of arrival. The list is moved out first, so
// m_held is already empty while the answers go out.
void FakeService::release()
{
    m_holding.reset();
    for (auto& send : std::exchange(m_held, {}))
        send();
}

// Adds to the answers still queued for the path, whereas answer() replaces the earlier answerer.
void FakeService::script(const QByteArray& path, std::vector<Answer> answers)
{
    auto& queue = m_scripts[path];
    queue.insert(queue.end(), answers.begin(), answers.end());
}

void FakeService::answer(const QByteArray& path, std::function<Answer(const Recorded&)> answerer)
{
    m_answerers[path] = std::move(answerer);
}

std::optional<FakeService::Answer> FakeService::standardAnswer(const QByteArray& method, const QByteArray& path)
{
    const bool post = method == "POST";
    if (method == "GET" && path == "/auth/me")
        return Answer::json(200, R"({"userId":"u-1","email":"ada@example.org","name":"Ada","inviteCode":"K7Q2M9XA"})");
    if (post && path == "/identity/oauth2/token")
        return Answer::json(200,
            R"({"access_token":"at-1","token_type":"Bearer","expires_in":3600,"refresh_token":"rt-1","scope":"all"})");
    if (post && path == "/identity/oauth2/revoke")
        return Answer { 200 };
    if (post && path == "/attribution")
        return Answer::json(200, R"({"token":"0123456789abcdef0123456789abcdef","userId":"u-1"})");
    // The exclusion keeps a GET of "/invites/accept" from being taken for an invite called
    // "accept"; it ends as a 404 unless the test arranged an answer.
    if (method == "GET" && path.startsWith("/invites/") && path != "/invites/accept")
        return Answer::json(200, R"({"name":"Grace","imageUrl":"https://example.org/grace.png"})");
    if (post && path == "/invites/accept")
        return Answer { 204 };
    if (method == "GET" && path == "/models")
        return Answer::json(200, R"({
  "audio": {"public": {"id": "audio/v3", "url": "https://models.example.org/audio-v3.zip"},
            "dataset": {"collected": 600, "required": 3600}},
  "video": {"public": {"id": "video/v4", "url": "https://models.example.org/video-v4.zip"}},
  "format": {"id": "format/v1", "url": "https://models.example.org/format-v1.zip"},
  "catalog": {"speech": [{"id": "audio/v3", "url": "https://models.example.org/audio-v3.zip",
                          "languages": ["en", "de"], "engine": "parakeet"}],
              "video": []}
})");
    if (post && path == "/samples")
        return Answer::json(
            200, R"({"status":"pending","uploads":[{"track":"audio","url":"https://up.example.org/a"}]})");
    if (post && path == "/telemetry/ingest")
        return Answer::json(200, R"({"accepted":1})");
    return std::nullopt;
}

} // namespace veltrin::testing
