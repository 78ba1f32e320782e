#pragma once
// An HTTP/1.1 server for tests of uploads: requests with a Content-Length
// body, over TCP or TLS (the certificate of TestCertificates.hpp), answered
// in order with scripted replies (`stored` once they run out). Each request
// is recorded, once its body is whole, with the number of the connection it
// came on. Runs on a thread of its own; its readers are thread-safe.

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QUrl>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace veltrin::platform::http::testing {

// What a request gets from the server.
struct Reply {
    QByteArray bytes; // written as they stand
    bool onHead = false; // written once the head has come, before the body is read
    bool close = false; // the connection closes after `bytes`
    bool trickle = false; // written a byte at a time
    bool silent = false; // nothing is written
    bool stall = false; // once answered, nothing more is read from the connection
    QByteArray endless = {}; // written after `bytes` again and again, as fast as the client reads
    // Written once this many bytes of the body have come, the rest read after
    // it; the connection buffers little, so the client can have sent little more.
    std::optional<qint64> early = {};
};

inline const Reply stored { "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n" };

class ScriptedServer {
public:
    struct Received {
        int connection = 0;
        QByteArray head;
        QByteArray body;
    };

    // Listens on `address`, an ephemeral port.
    explicit ScriptedServer(
        std::vector<Reply> replies, bool tls = false, const QHostAddress& address = QHostAddress::LocalHost);
    ~ScriptedServer();
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    // "http://127.0.0.1:<port>" (or https, or the address listened on) and `pathAndQuery`.
    [[nodiscard]] QUrl url(const char* pathAndQuery, bool tls = false) const;
    [[nodiscard]] quint16 port() const { return m_port; }

    [[nodiscard]] std::vector<Received> received() const;
    // Every byte written on every connection so far.
    [[nodiscard]] qint64 written() const;
    // The connections the client has closed so far.
    [[nodiscard]] int closed() const;

    // Writes `bytes` on the latest connection, unasked, reads no more from it
    // (and closes it), as a server does on a connection kept idle; returns
    // once they are written.
    void writeUnasked(const QByteArray& bytes, bool close);

private:
    struct Exchange;

    void serve(QTcpSocket* socket);
    Reply next();
    void answer(QTcpSocket* socket, Exchange& exchange);
    static void narrow(QTcpSocket* socket);
    void pour(QTcpSocket* socket, const QByteArray& endless);
    void count(qint64 bytes);

    QThread m_thread;
    QObject m_context;
    QTcpServer* m_server = nullptr; // lives on m_thread
    QHostAddress m_address;
    quint16 m_port = 0;
    int m_connections = 0; // on m_thread
    QPointer<QTcpSocket> m_latest; // on m_thread
    mutable std::mutex m_mutex;
    std::deque<Reply> m_replies; // guarded by m_mutex
    std::vector<Received> m_received; // guarded by m_mutex
    qint64 m_written = 0; // guarded by m_mutex
    int m_closed = 0; // guarded by m_mutex
};

} // namespace veltrin::platform::http::testing
