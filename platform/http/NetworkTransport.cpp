#include "platform/http/NetworkTransport.hpp"

#include "platform/concurrency/Continuation.hpp"
#include "platform/http/CurlPut.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <deque>
#include <optional>
#include <set>

namespace veltrin::platform::http {

namespace {

class RefusingCookieJar final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    QList<QNetworkCookie> cookiesForUrl(const QUrl&) const override { return {}; }
    bool setCookiesFromUrl(const QList<QNetworkCookie>&, const QUrl&) override { return false; }
};

// One request in flight. Fields below `done` are touched on the network thread only.
struct Load {
    QNetworkRequest request;
    QByteArray method;
    QByteArray body;
    std::unique_ptr<QFile> upload; // the body instead of `body`; lives on the network thread
    bool put = false; // an upload: sent by a CurlPut, not Qt's network access
    std::shared_ptr<NetworkTransport::Line> line; // the line it waits in, if any
    Continuation<Exchange> done;
    QPointer<QNetworkReply> reply;
    QPointer<CurlPut> sending; // of a PUT
    std::optional<CurlPut::Answer> answer; // a PUT's answer, once it has ended answered
    std::exception_ptr failure; // why a PUT ended unanswered
    std::optional<TransportError::Code> ending; // why we aborted it, when we did
    bool finished = false;
    QByteArray received; // the body so far, taken from the reply as it arrives
};

} // namespace

// The uploads of one line; touched on the network thread only.
class NetworkTransport::Line {
public:
    const Load* running = nullptr; // started, not yet settled
    std::deque<std::shared_ptr<Load>> waiting; // in the order they came
    bool broken = false; // a load of it ended other than answered 200
};

namespace {

bool isLoopback(const QString& host)
{
    if (host.compare(QLatin1StringView("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

// `url` when it may be loaded: valid, and https or http to this machine.
QUrl checked(const QUrl& url)
{
    if (!url.isValid())
        throw TransportError(TransportError::Code::other, QStringLiteral("the request URL is not valid"));
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1StringView("https") && !(scheme == QLatin1StringView("http") && isLoopback(url.host())))
        throw TransportError(TransportError::Code::other,
            QStringLiteral("refused to load a URL that is neither https nor on this machine"));
    return url;
}

QUrl resolved(const QUrl& baseUrl, const QString& path)
{
    QByteArray base = baseUrl.toEncoded(QUrl::RemoveQuery | QUrl::RemoveFragment);
    while (base.endsWith('/'))
        base.chop(1);
    return checked(QUrl::fromEncoded(base + path.toUtf8(), QUrl::StrictMode));
}

bool holdsLineBreakOrNul(const QString& text)
{
    return text.contains(u'\r') || text.contains(u'\n') || text.contains(QChar(0));
}

constexpr qint64 readBufferSize = 1024 * 1024;

// The largest body whose room is made at once from its announced length; a
// longer one grows as it arrives.
constexpr qint64 reservedBodyLimit = 64 * 1024 * 1024;

// Moves what has arrived of the body out of the reply, so that a large body
// is held once (in room made for its announced length), not once in the
// reply's buffer and again in its copy.
void take(Load& load)
{
    QNetworkReply* reply = load.reply;
    if (!reply || load.ending)
        return;
    if (load.received.isEmpty()) {
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > 0)
            load.received.reserve(qsizetype(std::min(announced, reservedBodyLimit)));
    }
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    const qsizetype size = load.received.size();
    load.received.resize(size + qsizetype(available));
    const qint64 read = reply->read(load.received.data() + size, available);
    load.received.resize(size + qsizetype(std::max<qint64>(read, 0)));
}

bool isHttpAnswer(QNetworkReply::NetworkError error)
{
    // Qt names every 4xx and 5xx as an error (400 as an invalid protocol
    // operation); those are complete answers. Network and proxy errors, and a
    // broken exchange, are not.
    return error == QNetworkReply::NoError || (error >= 201 && error != QNetworkReply::ProtocolFailure);
}

} // namespace

class NetworkTransport::Worker final : public QObject {
public:
    Worker(Timeouts timeouts, QByteArray authorities)
        : m_timeouts(timeouts)
        , m_session(std::move(authorities))
    {
    }

    ~Worker() override
    {
        for (const std::shared_ptr<Load>& load : std::set(m_loads))
            abort(load, TransportError::Code::cancelled);
    }

    void start(const std::shared_ptr<Load>& load)
    {
        if (m_closed || (load->line && load->line->broken))
            load->ending = TransportError::Code::cancelled;
        if (load->ending) {
            settle(load);
            return;
        }
        m_loads.insert(load);
        if (Line* line = load->line.get()) {
            if (line->running) {
                line->waiting.push_back(load);
                return;
            }
            line->running = load.get();
        }
        begin(load);
    }

    void abort(const std::shared_ptr<Load>& load, TransportError::Code code)
    {
        if (load->finished || load->ending)
            return;
        load->ending = code;
        if (load->reply)
            load->reply->abort(); // emits finished, which settles the load
        else if (load->sending)
            load->sending->abort(code); // ends it, which settles the load
        else
            settle(load); // waiting in its line: never sent
    }

    // The application is quitting: ends every load as cancelled, takes no
    // more, and lets the network access go while the application object
    // (and Qt's TLS back end, which goes with it) is still there.
    void close()
    {
        m_closed = true;
        for (const std::shared_ptr<Load>& load : std::set(m_loads))
            abort(load, TransportError::Code::cancelled);
        m_session.close();
        delete m_manager;
        m_manager = nullptr;
    }

private:
    void begin(const std::shared_ptr<Load>& load)
    {
        if (load->put) {
            beginPut(load);
            return;
        }
        if (!m_manager) {
            m_manager = new QNetworkAccessManager(this);
            m_manager->setCookieJar(new RefusingCookieJar(m_manager));
            m_manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        }
        QNetworkReply* reply = m_manager->sendCustomRequest(load->request, load->method, load->body);
        load->reply = reply;
        // Qt then reads from the connection only as fast as take() empties
        // the reply, so what is in transit stays small.
        reply->setReadBufferSize(readBufferSize);
        // Once more on this thread's next turn: the reply passes its bound on
        // to Qt's HTTP thread only once it has started there, which it does
        // from this thread's queue after this call. A bound given before is
        // lost, and that thread then reads each part whole, in blocks of up to
        // twice its size, which its heap keeps afterwards.
        QMetaObject::invokeMethod(
            reply, [reply] { reply->setReadBufferSize(readBufferSize); }, Qt::QueuedConnection);

        QTimer* idle = timeOut(reply, load);
        const auto restartIdle = [idle] { idle->start(); };
        connect(reply, &QNetworkReply::readyRead, idle, restartIdle);
        connect(reply, &QNetworkReply::readyRead, this, [load] { take(*load); });
        connect(reply, &QNetworkReply::uploadProgress, idle, restartIdle);
        connect(reply, &QNetworkReply::downloadProgress, idle, restartIdle);
        connect(reply, &QNetworkReply::finished, this, [this, load] { settle(load); });
    }

    void beginPut(const std::shared_ptr<Load>& load)
    {
        std::vector<std::pair<QByteArray, QByteArray>> fields;
        for (const QByteArray& name : load->request.rawHeaderList())
            fields.emplace_back(name, load->request.rawHeader(name));
        QFile* file = load->upload.get();
        const qint64 length = file ? file->size() - file->pos() : load->body.size();
        auto* sending = new CurlPut(m_session, load->request.url(), std::move(fields), load->body, file, length,
            [this, load](std::optional<CurlPut::Answer> answer, std::exception_ptr failure) {
                load->answer = std::move(answer);
                load->failure = std::move(failure);
                settle(load);
            });
        QTimer* idle = timeOut(sending, load);
        load->sending = sending;
        sending->start([idle] { idle->start(); });
    }

    // The idle and total time-outs of `load`, owned by `owner`; the idle one,
    // which the caller restarts as data moves.
    QTimer* timeOut(QObject* owner, const std::shared_ptr<Load>& load)
    {
        auto* idle = new QTimer(owner);
        idle->setSingleShot(true);
        idle->setInterval(m_timeouts.idle);
        connect(idle, &QTimer::timeout, this, [this, load] { abort(load, TransportError::Code::timedOut); });
        idle->start();

        auto* total = new QTimer(owner);
        total->setSingleShot(true);
        connect(total, &QTimer::timeout, this, [this, load] { abort(load, TransportError::Code::timedOut); });
        total->start(m_timeouts.total);
        return idle;
    }

    void settle(const std::shared_ptr<Load>& load)
    {
        if (load->finished)
            return;
        load->finished = true;
        m_loads.erase(load);
        QNetworkReply* reply = load->reply;
        if (reply)
            reply->deleteLater();
        if (load->sending)
            load->sending->deleteLater();
        // After the reply, which may read the file until it goes.
        if (load->upload)
            load->upload.release()->deleteLater();
        if (const std::exception_ptr failure = failureOf(*load)) {
            passOn(*load, false);
            load->done.fail(failure);
            return;
        }
        Exchange exchange;
        QByteArray bytes;
        if (load->put) {
            exchange.response.status = load->answer->status;
            for (const auto& [name, value] : load->answer->fields)
                exchange.response.fields.append(QString::fromLatin1(name), QString::fromUtf8(value));
            bytes = std::move(load->answer->body);
        } else {
            exchange.response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            for (const auto& [name, value] : reply->rawHeaderPairs())
                exchange.response.fields.append(QString::fromLatin1(name), QString::fromUtf8(value));
            take(*load);
            bytes = std::move(load->received);
        }
        if (!bytes.isEmpty())
            exchange.body = makeBody(std::move(bytes));
        // The next upload of the line goes before this one's caller hears of it.
        passOn(*load, exchange.response.status == 200);
        load->done.resume(std::move(exchange));
    }

    // Why the load ended without an answer; null when it was answered.
    static std::exception_ptr failureOf(const Load& load)
    {
        if (load.ending) {
            const bool cancelled = *load.ending == TransportError::Code::cancelled;
            return std::make_exception_ptr(TransportError(*load.ending,
                cancelled ? QStringLiteral("the load was cancelled") : QStringLiteral("the load timed out")));
        }
        if (load.put) {
            if (load.answer)
                return nullptr;
            return load.failure ? load.failure
                                : std::make_exception_ptr(TransportError(
                                    TransportError::Code::other, QStringLiteral("the upload ended unanswered")));
        }
        QNetworkReply* reply = load.reply;
        if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid() || !isHttpAnswer(reply->error())) {
            const auto code = reply->error() == QNetworkReply::TimeoutError ? TransportError::Code::timedOut
                                                                            : TransportError::Code::other;
            return std::make_exception_ptr(TransportError(code, reply->errorString()));
        }
        return nullptr;
    }

    // `load`, of a line, has ended (`stored`: answered 200): the first load
    // waiting behind it starts, or when it ended otherwise the line breaks
    // and every load waiting in it ends unsent.
    void passOn(Load& load, bool stored)
    {
        Line* line = load.line.get();
        if (!line)
            return;
        if (line->running == &load)
            line->running = nullptr;
        line->broken = line->broken || !stored || m_closed;
        if (!line->broken) {
            if (!line->running && !line->waiting.empty()) {
                const std::shared_ptr<Load> next = std::move(line->waiting.front());
                line->waiting.pop_front();
                line->running = next.get();
                begin(next);
            }
            return;
        }
        for (const std::shared_ptr<Load>& unsent : std::exchange(line->waiting, {})) {
            unsent->ending = TransportError::Code::cancelled;
            settle(unsent);
        }
    }

    Timeouts m_timeouts;
    QNetworkAccessManager* m_manager = nullptr; // made on the network thread
    CurlSession m_session; // the PUTs' connections; used on the network thread
    std::set<std::shared_ptr<Load>> m_loads; // running, or waiting in their line
    bool m_closed = false;
};

NetworkTransport::NetworkTransport(Timeouts timeouts, QByteArray uploadAuthorities)
    : m_thread(std::make_unique<QThread>())
    , m_worker(new Worker(timeouts, std::move(uploadAuthorities)))
{
    m_thread->setObjectName(QStringLiteral("network"));
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
    // The network thread outlives the application object (the shared
    // transport is never destroyed); a load still starting while that object
    // goes would use what goes with it.
    if (QCoreApplication* application = QCoreApplication::instance()) {
        Worker* worker = m_worker;
        QObject::connect(
            application, &QCoreApplication::aboutToQuit, worker, [worker] { worker->close(); },
            Qt::BlockingQueuedConnection);
    }
}

NetworkTransport::~NetworkTransport()
{
    Worker* worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

std::shared_ptr<NetworkTransport> NetworkTransport::shared()
{
    // Never destroyed: its thread must not be torn down by static destruction
    // after the application object is gone.
    static const auto* transport = new std::shared_ptr<NetworkTransport>(std::make_shared<NetworkTransport>());
    return *transport;
}

namespace {

void prepare(Load& load, const QUrl& url, const Fields& fields)
{
    load.request = QNetworkRequest(url);
    load.request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    load.request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    load.request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    load.request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    load.request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // HTTP/1.1: Qt's HTTP/2 connection fails only the requests it holds when
    // its host lookup fails, and a request queued on it a moment later then
    // waits for a lookup that never comes, until the idle time-out.
    load.request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    load.request.setTransferTimeout(0); // the worker's own idle timer decides
    for (const Fields::Field& field : fields.all()) {
        const QString value = *fields.value(field.name);
        if (holdsLineBreakOrNul(field.name) || holdsLineBreakOrNul(value))
            throw TransportError(TransportError::Code::other, QStringLiteral("a header field holds a line break"));
        load.request.setRawHeader(field.name.toUtf8(), value.toUtf8());
    }
}

// Hands the load to the network thread and waits for its end; stopping
// `token` aborts it. `Worker` is the transport's own.
template <typename Worker> QCoro::Task<Exchange> run(Worker* worker, std::shared_ptr<Load> load, std::stop_token token)
{
    Continuation<Exchange> done = load->done;
    QMetaObject::invokeMethod(
        worker, [worker, load] { worker->start(load); }, Qt::QueuedConnection);
    const std::stop_callback onStop(token, [worker, load] {
        QMetaObject::invokeMethod(
            worker, [worker, load] { worker->abort(load, TransportError::Code::cancelled); }, Qt::QueuedConnection);
    });
    co_return co_await done;
}

} // namespace

QCoro::Task<Exchange> NetworkTransport::send(
    Request request, BodyPtr body, QUrl baseUrl, QString, std::stop_token token)
{
    auto load = std::make_shared<Load>();
    prepare(*load, resolved(baseUrl, request.path), request.fields);
    load->method = request.method.toLatin1();
    if (body)
        load->body = body->bytes;
    co_return co_await run(m_worker, std::move(load), std::move(token));
}

std::shared_ptr<NetworkTransport::Line> NetworkTransport::line()
{
    return std::make_shared<Line>();
}

QCoro::Task<Exchange> NetworkTransport::upload(
    QUrl url, Fields fields, std::unique_ptr<QFile> file, std::stop_token token, std::shared_ptr<Line> line)
{
    if (!file || !file->isOpen() || !file->isReadable() || file->isSequential())
        throw TransportError(
            TransportError::Code::other, QStringLiteral("the upload is not an open random-access file"));
    auto load = std::make_shared<Load>();
    prepare(*load, checked(url), fields);
    load->put = true;
    file->moveToThread(m_thread.get());
    load->upload = std::move(file);
    load->line = std::move(line);
    co_return co_await run(m_worker, std::move(load), std::move(token));
}

QCoro::Task<Exchange> NetworkTransport::upload(
    QUrl url, Fields fields, QByteArray bytes, std::stop_token token, std::shared_ptr<Line> line)
{
    auto load = std::make_shared<Load>();
    prepare(*load, checked(url), fields);
    load->put = true;
    load->body = std::move(bytes);
    load->line = std::move(line);
    co_return co_await run(m_worker, std::move(load), std::move(token));
}

} // namespace veltrin::platform::http
