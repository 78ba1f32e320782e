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
#include <stdexcept>
#include <sys/socket.h>

namespace veltrin::testing {

// One client connection: reads a header, then hashes the body as it arrives.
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
            if (m_inBody)
                m_sink.dropped();
            socket->deleteLater();
        });
    }

private:
    void read()
    {
        // Acknowledged at once, every time (the kernel falls back to delayed
        // acknowledgements after each read): a delayed one holds the client's
        // last partial segment for up to 40 ms, and each PUT would measure
        // that timer instead of the client.
        const int one = 1;
        ::setsockopt(int(m_socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &one, sizeof one);
        while (m_socket->bytesAvailable() > 0) {
            if (!m_inBody) {
                m_header += m_socket->read(1);
                if (m_header.endsWith("\r\n\r\n"))
                    begin();
                else if (m_header.size() > 64 * 1024)
                    m_socket->abort();
                continue;
            }
            const QByteArray chunk = m_socket->read(std::min<qint64>(m_left, 256 * 1024));
            m_hash->add(chunk);
            m_left -= chunk.size();
            if (m_left == 0)
                end();
        }
    }

    void begin()
    {
        const QList<QByteArray> lines = m_header.split('\n');
        const QList<QByteArray> request = lines.front().trimmed().split(' ');
        m_path = request.size() > 1 ? request[1] : QByteArray();
        m_left = 0;
        for (const QByteArray& line : lines) {
            const qsizetype colon = line.indexOf(':');
            if (colon > 0 && line.left(colon).trimmed().toLower() == "content-length")
                m_left = line.mid(colon + 1).trimmed().toLongLong();
        }
        m_size = m_left;
        m_hash = std::make_unique<platform::Sha256>();
        m_inBody = true;
        m_sink.began();
        if (m_left == 0)
            end();
    }

    void end()
    {
        m_inBody = false;
        m_header.clear();
        m_sink.ended({ m_path, m_size, m_hash->result().toBase64() });
        m_socket->write("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    }

    StreamingSink& m_sink;
    QTcpSocket* m_socket;
    QByteArray m_header;
    QByteArray m_path;
    std::unique_ptr<platform::Sha256> m_hash;
    qint64 m_left = 0;
    qint64 m_size = 0;
    bool m_inBody = false;
};

StreamingSink::StreamingSink()
    : m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("streaming sink"));
    m_thread->start();
    m_context = std::make_unique<QObject>();
    m_context->moveToThread(m_thread.get());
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
    m_thread->quit();
    m_thread->wait();
    m_context.reset(); // its thread has ended: nothing more runs on it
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
