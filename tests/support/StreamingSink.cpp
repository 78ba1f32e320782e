#include "tests/support/StreamingSink.hpp"

#include "platform/system/Sha256.hpp"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <stdexcept>
#include <sys/socket.h>

namespace veltrin::testing {

namespace {

constexpr qint64 chunkSize = 256 * 1024; // bytes read from the socket and hashed at once
constexpr qint64 mostHashing = 1024 * 1024; // bytes of a connection read but not yet hashed
// The largest body hashed on the reading thread as it is read: handing a
// small body's few chunks to the hashing thread and its end back costs two
// thread wake-ups per request, more than the overlap gains (500 PUTs of
// 480 KB took 415 ms so, 260 ms hashed where read).
constexpr qint64 largestReadAndHashed = 8 * 1024 * 1024;

} // namespace

// One client connection: reads a header, then hashes the body as it arrives,
// a large one on the hashing thread, and answers once the last byte is
// hashed. While mostHashing bytes wait for the hash it reads no more, and
// its socket's buffer and then the client wait.
class StreamingSink::Connection final : public QObject {
public:
    Connection(StreamingSink& sink, QTcpSocket* socket)
        : QObject(socket)
        , m_sink(sink)
        , m_socket(socket)
    {
        socket->setReadBufferSize(1024 * 1024);
        connect(socket, &QTcpSocket::readyRead, this, [this] { read(); });
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
            if (m_body)
                m_sink.dropped();
            socket->deleteLater();
        });
    }

    ~Connection() override
    {
        if (m_body)
            m_body->owner = nullptr; // what the hashing thread still posts finds no connection
    }

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

private:
    // A body being hashed. `owner` is read and cleared on the sink's thread
    // only; the hashing thread touches only `hash`.
    struct Body {
        Connection* owner;
        QByteArray path;
        qint64 size;
        platform::Sha256 hash;
    };

    void read()
    {
        // Acknowledged at once, every time (the kernel falls back to delayed
        // acknowledgements after each read): a delayed one holds the client's
        // last partial segment for up to 40 ms, and each PUT would measure
        // that timer instead of the client.
        const int one = 1;
        ::setsockopt(int(m_socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        while (m_socket->bytesAvailable() > 0) {
            if (!m_body) {
                m_header += m_socket->read(1);
                if (m_header.endsWith("\r\n\r\n"))
                    begin();
                else if (m_header.size() > 64 * 1024)
                    m_socket->abort();
                continue;
            }
            if (m_left == 0 || m_hashing >= mostHashing)
                return; // hashed() reads on
            const QByteArray chunk = m_socket->read(std::min(m_left, chunkSize));
            m_left -= chunk.size();
            hash(chunk);
        }
    }

    void begin()
    {
        const QList<QByteArray> lines = m_header.split('\n');
        const QList<QByteArray> request = lines.front().trimmed().split(' ');
        m_left = 0;
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                m_left = line.mid(colon + 1).trimmed().toLongLong();
        }
        m_header.clear();
        m_body = std::make_shared<Body>(this, request.size() > 1 ? request[1] : QByteArray(), m_left);
        m_sink.began();
        if (m_left == 0)
            hash({});
    }

    // Hashes `chunk`, on the hashing thread for a large body; the last one ends the body.
    void hash(QByteArray chunk)
    {
        if (m_body->size <= largestReadAndHashed) {
            m_body->hash.add(chunk);
            if (m_left == 0)
                answer(m_body->hash.result().toBase64());
            return;
        }
        m_hashing += chunk.size();
        QMetaObject::invokeMethod(
            m_sink.m_hasher.get(), [body = m_body, chunk, last = m_left == 0, context = m_sink.m_context.get()] {
                body->hash.add(chunk);
                const QByteArray digest = last ? body->hash.result().toBase64() : QByteArray();
                QMetaObject::invokeMethod(context, [body, size = chunk.size(), last, digest] {
                    if (body->owner)
                        body->owner->hashed(size, last ? std::optional(digest) : std::nullopt);
                });
            });
    }

    // `bytes` of the body are hashed on the hashing thread, and the whole of
    // it when `digest` is there.
    void hashed(qint64 bytes, std::optional<QByteArray> digest)
    {
        m_hashing -= bytes;
        if (digest)
            answer(*digest);
        read();
    }

    void answer(const QByteArray& digest)
    {
        m_sink.ended({ m_body->path, m_body->size, digest });
        m_body.reset();
        m_socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    }

    StreamingSink& m_sink;
    QTcpSocket* m_socket;
    QByteArray m_header;
    std::shared_ptr<Body> m_body; // from the header's end to the answer
    qint64 m_left = 0; // body bytes not yet read
    qint64 m_hashing = 0; // body bytes read and not yet hashed
};

StreamingSink::StreamingSink()
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("streaming sink"));
    m_thread->start();
    m_context = std::make_unique<QObject>();
    m_context->moveToThread(m_thread.get());
    m_hashing = std::make_unique<QThread>();
    m_hashing->setObjectName(QStringLiteral("streaming sink hashing"));
    m_hashing->start();
    m_hasher = std::make_unique<QObject>();
    m_hasher->moveToThread(m_hashing.get());
    QMetaObject::invokeMethod(
        m_context.get(),
        [this] {
            m_server = new QTcpServer();
            QObject::connect(m_server, &QTcpServer::newConnection, m_server, [this] {
                while (QTcpSocket* socket = m_server->nextPendingConnection())
                    new Connection(*this, socket);
            });
            if (m_server->listen(QHostAddress::LocalHost, 0))
                m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
    if (m_port == 0)
        throw std::runtime_error("the streaming sink could not listen on 127.0.0.1");
}

StreamingSink::~StreamingSink()
{
    QMetaObject::invokeMethod(
        m_context.get(), [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    // The hashes still running post to m_context, which outlives both threads.
    m_hashing->quit();
    m_hashing->wait();
    m_thread->quit();
    m_thread->wait();
    m_hasher.reset();
    m_context.reset(); // their threads have ended: nothing more runs on them
}

QUrl StreamingSink::url() const
{
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(QStringLiteral("127.0.0.1"));
    url.setPort(m_port);
    return url;
}

std::vector<StreamingSink::Received> StreamingSink::received() const
{
    const std::lock_guard lock(m_mutex);
    return m_received;
}

int StreamingSink::mostInFlight() const
{
    const std::lock_guard lock(m_mutex);
    return m_mostInFlight;
}

void StreamingSink::began()
{
    const std::lock_guard lock(m_mutex);
    m_mostInFlight = std::max(m_mostInFlight, ++m_inFlight);
}

void StreamingSink::ended(Received received)
{
    const std::lock_guard lock(m_mutex);
    --m_inFlight;
    m_received.push_back(std::move(received));
}

void StreamingSink::dropped()
{
    const std::lock_guard lock(m_mutex);
    --m_inFlight;
}

} // namespace veltrin::testing
