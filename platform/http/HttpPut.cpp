/*
 * Sends one PUT over a Qt socket and reads its answer, driven wholly by the socket's signals.
 * connectTo() takes a kept connection or opens a new one, onConnected() writes the head, and
 * pump() feeds the body each time the socket reports bytes written. Arriving bytes gather in m_in,
 * where parse() moves through the Reading states until the answer is done. Success, failure and
 * abort all meet in end(), which settles the socket before it calls back. Connections holds idle
 * sockets by origin and discards one as soon as it closes, expires or speaks.
 */
#include "platform/http/HttpPut.hpp"

#include <QFile>
#include <QSslSocket>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>

namespace veltrin::platform::http {

namespace {

constexpr qint64 fileBlock = 256 * 1024; // read from a file at a time
constexpr qint64 writeAhead = 1024 * 1024; // most body bytes waiting in the socket
constexpr qsizetype longestHead = 64 * 1024;
// Bounds a trailer line too; both are measured only while their line end has yet to arrive.
constexpr qsizetype longestChunkLine = 1024;
constexpr qsizetype longestBody = 64 * 1024 * 1024;
constexpr std::chrono::seconds keptFor { 15 };

bool isHttps(const QUrl& url)
{
    return url.scheme().compare(QLatin1StringView("https"), Qt::CaseInsensitive) == 0;
}

quint16 portOf(const QUrl& url)
{
    return quint16(url.port(isHttps(url) ? 443 : 80));
}

bool named(const QByteArray& name, const char* other)
{
    return name.compare(QByteArrayView(other), Qt::CaseInsensitive) == 0;
}

// `value` as a length of digits alone, or none.
std::optional<qint64> lengthOf(QByteArrayView value, int base = 10)
{
    // Sixteen decimal digits fit a qint64. Sixteen hexadecimal ones may not: "ffffffffffffffff"
    // overflows, and the conversion then reports it through `ok`.
    if (value.isEmpty() || value.size() > 16)
        return std::nullopt;
    bool ok = false;
    const qint64 length = value.toLongLong(&ok, base);
    if (!ok || length < 0 || value.front() == '+' || value.front() == '-')
        return std::nullopt;
    return length;
}

} // namespace

// Members are destroyed last to first, so the timer goes before the socket and takes the socket's
// watch with it: a signal from the dying socket finds no handler.
struct Connections::Kept {
    std::unique_ptr<QTcpSocket> socket;
    std::unique_ptr<QTimer> expiry; // also the context of the socket's connections while kept
};

Connections::Connections() = default;

Connections::~Connections()
{
    clear();
}

// Several connections may wait under one origin. Each turn removes one from the map, so the loop
// ends with a usable socket or with none left.
std::unique_ptr<QTcpSocket> Connections::take(const QString& origin)
{
    while (true) {
        const auto found = m_kept.find(origin);
        if (found == m_kept.end())
            return nullptr;
        std::unique_ptr<Kept> kept = std::move(found->second);
        m_kept.erase(found);
        kept->expiry.reset(); // and with it the watch on the socket
        // Bytes that came while idle belong to no request; they would be read as the start of the
        // next answer.
        if (kept->socket->state() == QAbstractSocket::ConnectedState && kept->socket->bytesAvailable() == 0)
            return std::move(kept->socket);
        kept->socket->abort();
    }
}

void Connections::keep(const QString& origin, std::unique_ptr<QTcpSocket> socket)
{
    auto kept = std::make_unique<Kept>();
    kept->expiry = std::make_unique<QTimer>();
    kept->expiry->setSingleShot(true);
    QTcpSocket* watched = socket.get();
    QTimer* context = kept->expiry.get();
    // Closed, expired, or sent something unasked: never used again. This runs
    // inside the socket's or the timer's own signal, so both go later.
    const auto drop = [this, watched] {
        // Searches by socket, not by origin, since several entries can share an origin.
        for (auto it = m_kept.begin(); it != m_kept.end(); ++it) {
            if (it->second->socket.get() != watched)
                continue;
            std::unique_ptr<Kept> kept = std::move(it->second);
            m_kept.erase(it);
            kept->expiry->stop();
            // Cut before abort(), whose own disconnected signal would otherwise run this handler
            // again from within itself.
            QObject::disconnect(kept->socket.get(), nullptr, kept->expiry.get(), nullptr);
            kept->socket->abort();
            kept->socket.release()->deleteLater();
            kept->expiry.release()->deleteLater();
            return;
        }
    };
    QObject::connect(watched, &QAbstractSocket::disconnected, context, drop);
    QObject::connect(watched, &QAbstractSocket::errorOccurred, context, drop);
    QObject::connect(watched, &QIODevice::readyRead, context, drop);
    QObject::connect(context, &QTimer::timeout, context, drop);
    kept->expiry->start(keptFor);
    kept->socket = std::move(socket);
    m_kept.emplace(origin, std::move(kept));
}

void Connections::clear()
{
    // The map is emptied first, and each timer goes before its socket is aborted, so no drop
    // handler runs while the entries are walked.
    for (auto& [origin, kept] : std::exchange(m_kept, {})) {
        kept->expiry.reset();
        kept->socket->abort();
    }
}

HttpPut::HttpPut(Connections& connections, QUrl url, std::vector<std::pair<QByteArray, QByteArray>> fields,
    QByteArray bytes, QFile* file, qint64 length, Ending ended)
    : m_connections(connections)
    , m_url(std::move(url))
    , m_origin(m_url.scheme().toLower() + QLatin1StringView("://") + m_url.host().toLower() + u':'
          + QString::number(portOf(m_url)))
    , m_fields(std::move(fields))
    , m_bytes(std::move(bytes))
    , m_file(file)
    , m_length(length)
    , m_ended(std::move(ended))
{
}

HttpPut::~HttpPut()
{
    dropSocket(true);
}

void HttpPut::start(std::function<void()> progressed)
{
    m_progressed = std::move(progressed);
    // Remembered because pump() moves the file's position; a second sending seeks back to here.
    if (m_file)
        m_fileStart = m_file->pos();
    connectTo();
}

void HttpPut::abort(TransportError::Code code)
{
    if (m_finished)
        return;
    // The socket goes before end() runs, so end() finds none and only reports the failure.
    dropSocket(true);
    const bool cancelled = code == TransportError::Code::cancelled;
    end(std::nullopt,
        std::make_exception_ptr(TransportError(
            code, cancelled ? QStringLiteral("the load was cancelled") : QStringLiteral("the load timed out"))),
        false);
}

void HttpPut::connectTo()
{
    // A second sending passes over the kept connections, as another of them might be closed just
    // the same. With m_reused then false, it cannot lead to a third.
    m_socket = m_retried ? nullptr : m_connections.take(m_origin);
    m_reused = bool(m_socket);
    if (!m_socket)
        m_socket = isHttps(m_url) ? std::make_unique<QSslSocket>() : std::make_unique<QTcpSocket>();
    QTcpSocket* socket = m_socket.get();
    connect(socket, &QIODevice::readyRead, this, &HttpPut::onReadable);
    connect(socket, &QIODevice::bytesWritten, this, [this] {
        m_progressed();
        pump();
    });
    connect(socket, &QAbstractSocket::disconnected, this, &HttpPut::onClosed);
    connect(socket, &QAbstractSocket::errorOccurred, this, &HttpPut::onClosed);
    // A kept socket is already connected, and encrypted for https, so no signal would come to call
    // onConnected().
    if (m_reused) {
        onConnected();
        return;
    }
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) {
        // Waits for `encrypted`, not `connected`, so the head is written only after the TLS
        // handshake has succeeded.
        connect(tls, &QSslSocket::encrypted, this, &HttpPut::onConnected);
        tls->connectToHostEncrypted(m_url.host(), portOf(m_url));
    } else {
        connect(socket, &QAbstractSocket::connected, this, &HttpPut::onConnected);
        socket->connectToHost(m_url.host(), portOf(m_url));
    }
}

void HttpPut::onConnected()
{
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    // An IPv6 address needs brackets to set its colons apart from the port's: "::1" on port 8080
    // becomes "[::1]:8080".
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_url.port() != -1 && m_url.port() != (isHttps(m_url) ? 443 : 80))
        host += ':' + QByteArray::number(m_url.port());
    QByteArray head = "PUT " + target + " HTTP/1.1\r\nHost: " + host
        + "\r\nContent-Length: " + QByteArray::number(m_length) + "\r\n";
    for (const auto& [name, value] : m_fields) {
        // A second length or a transfer encoding from the caller would contradict the framing of
        // the body that pump() sends.
        if (named(name, "host") || named(name, "content-length") || named(name, "connection")
            || named(name, "transfer-encoding"))
            continue;
        head += name + ": " + value + "\r\n";
    }
    head += "\r\n";
    if (m_socket->write(head) != head.size()) {
        fail(m_socket->errorString());
        return;
    }
    pump();
}

// Called after the head and again on each bytesWritten, it tops up the socket's buffer and returns
// without waiting. An empty body never enters the loop.
void HttpPut::pump()
{
    // The bound is tested before a write, so the last one may pass it. If nothing drains, a file
    // of 3 MiB stops after four blocks of 256 KiB. Bytes given in memory go in a single write,
    // whatever their size.
    while (!m_finished && m_sent < m_length && m_socket->bytesToWrite() < writeAhead) {
        const char* from = m_bytes.constData() + m_sent;
        qint64 size = m_length - m_sent;
        if (m_file) {
            m_block.resize(qsizetype(std::min(fileBlock, size)));
            size = m_file->read(m_block.data(), m_block.size());
            // Zero counts as failure too: the head has promised m_length bytes, and a file that
            // has since become shorter cannot supply them.
            if (size <= 0) {
                fail(QStringLiteral("the file to upload could not be read to its end: %1").arg(m_file->errorString()));
                return;
            }
            from = m_block.constData();
        }
        if (m_socket->write(from, size) != size) {
            fail(m_socket->errorString());
            return;
        }
        m_sent += size;
    }
}

void HttpPut::onReadable()
{
    if (m_finished)
        return;
    const QByteArray arrived = m_socket->readAll();
    if (arrived.isEmpty())
        return;
    // Set before parsing: from the first byte on, a lost connection is a failure and no longer a
    // reason to send again.
    m_answering = true;
    m_in += arrived;
    m_progressed();
    if (parse() && m_reading == Reading::done)
        succeed();
}

// Consumes as much of m_in as it can. True means either that more bytes are needed or that the
// answer is complete; the caller tells these apart by m_reading.
bool HttpPut::parse()
{
    // Takes what is there, up to `most`: with 100 bytes left and 60 arrived, the body gains 60,
    // m_left becomes 40 and the state waits for the next read.
    const auto takeBody = [this](qint64 most) {
        const qsizetype size = qsizetype(std::min<qint64>(most, m_in.size()));
        if (m_answer.body.size() + size > longestBody) {
            fail(QStringLiteral("the answer's body is too long"));
            return false;
        }
        m_answer.body += QByteArrayView(m_in).first(size);
        m_in.remove(0, size);
        m_left -= size;
        return true;
    };
    while (true) {
        switch (m_reading) {
        case Reading::head: {
            const qsizetype end = m_in.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_in.size() <= longestHead)
                    return true;
                fail(QStringLiteral("the answer's head is too long"));
                return false;
            }
            if (!parseHead(end))
                return false;
            // Removed only after parseHead(), which reads the head from m_in. After an interim
            // answer the state is still `head`, so the loop goes on to the head that follows.
            m_in.remove(0, end + 4);
            break;
        }
        case Reading::length:
        case Reading::chunkData:
            if (!takeBody(m_left))
                return false;
            if (m_left > 0)
                return true;
            m_reading = m_reading == Reading::length ? Reading::done : Reading::chunkEnd;
            break;
        case Reading::chunkEnd:
            if (m_in.size() < 2)
                return true;
            // Each chunk's data is followed by a line end that its size does not count.
            if (!m_in.startsWith("\r\n")) {
                fail(QStringLiteral("a chunk of the answer does not end where its size says"));
                return false;
            }
            m_in.remove(0, 2);
            m_reading = Reading::chunkSize;
            break;
        case Reading::chunkSize:
        case Reading::trailer: {
            const qsizetype end = m_in.indexOf("\r\n");
            if (end < 0) {
                if (m_in.size() <= longestChunkLine)
                    return true;
                fail(QStringLiteral("a chunk line of the answer is too long"));
                return false;
            }
            const QByteArray line = m_in.left(end);
            m_in.remove(0, end + 2);
            // Trailer fields are read past and dropped; the empty line ends the answer.
            if (m_reading == Reading::trailer) {
                if (line.isEmpty())
                    m_reading = Reading::done;
                break;
            }
            const qsizetype extension = line.indexOf(';');
            // The size is hexadecimal and ends at any extension: "1A;x=y" gives 26. Size 0 marks
            // the last chunk, after which trailers may come.
            const std::optional<qint64> size
                = lengthOf(QByteArrayView(line).first(extension < 0 ? line.size() : extension).trimmed(), 16);
            if (!size) {
                fail(QStringLiteral("a chunk of the answer has no size"));
                return false;
            }
            m_left = *size;
            m_reading = *size == 0 ? Reading::trailer : Reading::chunkData;
            break;
        }
        case Reading::untilClose:
            // Nothing in the bytes marks the end of such a body, so the state stays as it is until
            // onClosed() ends it.
            return takeBody(m_in.size());
        case Reading::done:
            return true;
        }
    }
}

bool HttpPut::parseHead(qsizetype end)
{
    // Splitting at '\n' leaves a '\r' on the lines, which trimmed() takes off.
    const QList<QByteArray> lines = m_in.left(end).split('\n');
    const QByteArray status = lines.front().trimmed();
    // "HTTP/1.x NNN reason"
    const bool wellFormed = status.size() >= 12 && status.startsWith("HTTP/1.") && status[8] == ' '
        && std::all_of(status.begin() + 9, status.begin() + 12, [](char c) { return c >= '0' && c <= '9'; })
        && (status.size() == 12 || status[12] == ' ');
    if (!wellFormed) {
        fail(QStringLiteral("the answer is not HTTP/1.1"));
        return false;
    }
    Answer answer;
    // In "HTTP/1.1 200 OK" the status stands at 9 to 11 and the minor version at 7. A version
    // other than 1.1 is taken to close its connection.
    answer.status = status.mid(9, 3).toInt();
    bool closes = status[7] != '1';
    bool chunked = false;
    std::optional<qint64> length;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(QStringLiteral("a field of the answer has no name"));
            return false;
        }
        QByteArray name = line.left(colon).trimmed();
        QByteArray value = line.mid(colon + 1).trimmed();
        if (named(name, "content-length")) {
            const std::optional<qint64> given = lengthOf(value);
            // A repeated length is accepted when it is the same number: 5 and 5 pass, 5 and 6
            // fail.
            if (!given || (length && *length != *given)) {
                fail(QStringLiteral("the answer's length is not one number"));
                return false;
            }
            length = given;
        } else if (named(name, "transfer-encoding")) {
            chunked = value.toLower().trimmed().endsWith("chunked");
        } else if (named(name, "connection")) {
            closes = closes || value.toLower().contains("close");
        }
        answer.fields.emplace_back(std::move(name), std::move(value));
    }
    if (answer.status >= 100 && answer.status < 200) {
        if (answer.status == 101) {
            fail(QStringLiteral("the server switched protocols"));
            return false;
        }
        return true; // an interim answer: the real one follows
    }
    m_answer = std::move(answer);
    m_closes = closes;
    // Chunked framing takes precedence over a Content-Length, which is then not used to find the
    // body's end.
    if (chunked) {
        m_reading = Reading::chunkSize;
    } else if (m_answer.status == 204 || m_answer.status == 304 || (length && *length == 0)) {
        m_reading = Reading::done;
    } else if (length) {
        m_left = *length;
        m_reading = Reading::length;
    } else {
        m_closes = true;
        m_reading = Reading::untilClose;
    }
    return true;
}

// Handles both the error and the disconnect signal, which may come for one and the same close;
// whichever comes first settles the matter.
void HttpPut::onClosed()
{
    if (m_finished)
        return;
    onReadable(); // what came before the close
    if (m_finished)
        return;
    if (m_reading == Reading::untilClose) {
        m_reading = Reading::done;
        succeed();
        return;
    }
    if (m_reused && !m_answering && !m_retried) {
        // A kept connection the server had closed: once more on a new one.
        m_retried = true;
        // Deferred, since this runs inside the old socket's signal. It also cuts that socket's
        // signals, so a second one cannot disturb the new attempt. m_in needs no reset: no byte
        // had arrived.
        dropSocket(false);
        if (m_file && !m_file->seek(m_fileStart)) {
            fail(QStringLiteral("the file to upload could not be read again"));
            return;
        }
        m_sent = 0;
        connectTo();
        return;
    }
    const QString reason = m_socket->error() == QAbstractSocket::UnknownSocketError
        ? QStringLiteral("the connection closed before the answer was whole")
        : m_socket->errorString();
    fail(reason);
}

void HttpPut::fail(const QString& reason)
{
    end(std::nullopt, std::make_exception_ptr(TransportError(TransportError::Code::other, reason)), false);
}

void HttpPut::succeed()
{
    // A connection is reusable only when both directions are at rest. Unsent body bytes would be
    // taken as the next request, and bytes left in m_in lie beyond this answer.
    const bool keep = !m_closes && m_sent == m_length && m_in.isEmpty() && m_socket->bytesToWrite() == 0;
    end(std::move(m_answer), nullptr, keep);
}

void HttpPut::end(std::optional<Answer> answer, std::exception_ptr failure, bool keepConnection)
{
    if (m_finished)
        return;
    // Set before anything else, so that a signal or call arriving during the steps below finds the
    // PUT ended.
    m_finished = true;
    if (keepConnection && m_socket) {
        // From here on only the watch set by keep() may react to the socket.
        m_socket->disconnect(this);
        m_connections.keep(m_origin, std::move(m_socket));
    } else {
        dropSocket(false);
    }
    const Ending ended = std::move(m_ended);
    ended(std::move(answer), failure);
}

void HttpPut::dropSocket(bool now)
{
    if (!m_socket)
        return;
    // abort() can emit disconnected, which would otherwise enter onClosed() in the middle of the
    // drop.
    m_socket->disconnect(this);
    m_socket->abort();
    // Deleting at once would be wrong inside one of the socket's own signals, where end() and
    // onClosed() may be running; they leave the deletion to the event loop.
    if (now)
        m_socket.reset();
    else
        m_socket.release()->deleteLater();
}

} // namespace veltrin::platform::http
