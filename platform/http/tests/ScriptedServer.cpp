#include "platform/http/tests/ScriptedServer.hpp"

#include "platform/http/tests/TestCertificates.hpp"

#include <QMetaObject>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>

namespace veltrin::platform::http::testing {

namespace {

constexpr qint64 pouredAhead = 256 * 1024; // the most endless bytes waiting in a socket
constexpr qint64 mostPoured = 512 * 1024 * 1024; // an endless answer ends there, whatever the client does

} // namespace

struct ScriptedServer::Exchange {
    QByteArray in;
    std::optional<qsizetype> bodyAt; // where the body starts, once the head has come
    qint64 length = 0;
    Reply reply;
    bool answered = false;
    bool closing = false; // nothing more is read
};

ScriptedServer::ScriptedServer(std::vector<Reply> replies, bool tls, const QHostAddress& address)
    : m_address(address)
    , m_replies(replies.begin(), replies.end())
{
    m_thread.start();
    m_context.moveToThread(&m_thread);
    QMetaObject::invokeMethod(
        &m_context,
        [this, tls] {
            if (tls) {
                auto* server = new QSslServer();
                QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
                configuration.setLocalCertificate(QSslCertificate(QByteArray(serverCertificate)));
                configuration.setPrivateKey(QSslKey(QByteArray(serverKey), QSsl::Ec));
                server->setSslConfiguration(configuration);
                m_server = server;
            } else {
                m_server = new QTcpServer();
            }
            QObject::connect(m_server, &QTcpServer::pendingConnectionAvailable, m_server, [this] {
                while (QTcpSocket* socket = m_server->nextPendingConnection())
                    serve(socket);
            });
            if (m_server->listen(m_address, 0))
                m_port = m_server->serverPort();
        },
        Qt::BlockingQueuedConnection);
}

ScriptedServer::~ScriptedServer()
{
    QMetaObject::invokeMethod(
        &m_context, [this] { delete m_server; }, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
}

QUrl ScriptedServer::url(const char* pathAndQuery, bool tls) const
{
    return QUrl::fromEncoded((tls ? "https://" : "http://") + m_address.toString().toLatin1() + ':'
            + QByteArray::number(m_port) + pathAndQuery,
        QUrl::StrictMode);
}

std::vector<ScriptedServer::Received> ScriptedServer::received() const
{
    const std::lock_guard lock(m_mutex);
    return m_received;
}

qint64 ScriptedServer::written() const
{
    const std::lock_guard lock(m_mutex);
    return m_written;
}

int ScriptedServer::closed() const
{
    const std::lock_guard lock(m_mutex);
    return m_closed;
}

void ScriptedServer::writeUnasked(const QByteArray& bytes, bool close)
{
    QMetaObject::invokeMethod(
        &m_context,
        [this, bytes, close] {
            if (!m_latest)
                return;
            QObject::disconnect(m_latest, &QTcpSocket::readyRead, nullptr, nullptr);
            m_latest->write(bytes);
            m_latest->flush();
            count(bytes.size());
            if (close)
                m_latest->disconnectFromHost();
        },
        Qt::BlockingQueuedConnection);
}

void ScriptedServer::serve(QTcpSocket* socket)
{
    const int connection = ++m_connections;
    m_latest = socket;
    auto exchange = std::make_shared<Exchange>();
    QObject::connect(socket, &QTcpSocket::disconnected, socket, [this, socket] {
        {
            const std::lock_guard lock(m_mutex);
            ++m_closed;
        }
        socket->deleteLater();
    });
    QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, connection, exchange] {
        if (exchange->closing)
            return; // a stalled connection: left unread
        exchange->in += socket->readAll();
        while (!exchange->closing) {
            if (!exchange->bodyAt) {
                const qsizetype end = exchange->in.indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                exchange->bodyAt = end + 4;
                for (const QByteArray& line : exchange->in.left(end).split('\n')) {
                    if (line.toLower().startsWith("content-length:"))
                        exchange->length = line.mid(15).trimmed().toLongLong();
                }
                exchange->reply = next();
                if (exchange->reply.onHead)
                    answer(socket, *exchange);
                if (exchange->closing)
                    return;
                if (exchange->reply.early)
                    narrow(socket);
            }
            if (exchange->reply.early && !exchange->answered
                && exchange->in.size() >= *exchange->bodyAt + *exchange->reply.early)
                answer(socket, *exchange);
            if (exchange->in.size() < *exchange->bodyAt + exchange->length)
                return;
            {
                const std::lock_guard lock(m_mutex);
                m_received.push_back({ connection, exchange->in.left(*exchange->bodyAt - 4),
                    exchange->in.mid(*exchange->bodyAt, exchange->length) });
            }
            exchange->in.remove(0, *exchange->bodyAt + exchange->length);
            if (!exchange->answered)
                answer(socket, *exchange);
            QByteArray rest = std::move(exchange->in);
            const bool closing = exchange->closing;
            *exchange = Exchange {};
            exchange->in = std::move(rest);
            exchange->closing = closing;
        }
    });
}

Reply ScriptedServer::next()
{
    const std::lock_guard lock(m_mutex);
    if (m_replies.empty())
        return stored;
    Reply reply = m_replies.front();
    m_replies.pop_front();
    return reply;
}

void ScriptedServer::answer(QTcpSocket* socket, Exchange& exchange)
{
    exchange.answered = true;
    const Reply& reply = exchange.reply;
    if (reply.stall) {
        exchange.closing = true;
        narrow(socket); // the client's writes stop soon
    }
    if (reply.silent)
        return;
    if (reply.trickle) {
        for (const char byte : reply.bytes) {
            socket->write(&byte, 1);
            socket->flush();
        }
    } else {
        socket->write(reply.bytes);
    }
    count(reply.bytes.size());
    if (!reply.endless.isEmpty()) {
        exchange.closing = true;
        QObject::connect(socket, &QTcpSocket::bytesWritten, socket,
            [this, socket, endless = reply.endless] { pour(socket, endless); });
        pour(socket, reply.endless);
    }
    if (reply.close) {
        exchange.closing = true;
        socket->disconnectFromHost(); // after what was written
    }
}

void ScriptedServer::narrow(QTcpSocket* socket)
{
    // The kernel then holds little more than this for the client's writes to fill.
    socket->setReadBufferSize(64 * 1024);
    socket->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 64 * 1024);
}

void ScriptedServer::pour(QTcpSocket* socket, const QByteArray& endless)
{
    if (written() > mostPoured) {
        socket->abort();
        return;
    }
    qint64 poured = 0;
    while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < pouredAhead) {
        socket->write(endless);
        poured += endless.size();
    }
    count(poured);
}

void ScriptedServer::count(qint64 bytes)
{
    const std::lock_guard lock(m_mutex);
    m_written += bytes;
}

} // namespace veltrin::platform::http::testing
