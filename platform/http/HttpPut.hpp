#pragma once
// A PUT over HTTP/1.1 on a socket of its own, for the network transport's
// uploads: the body goes to the socket in large writes as the kernel takes
// them, and an answered connection is kept for the next PUT to its origin.
// Private to the transport; everything here lives on its network thread.
//
// Contract
// - The request: "PUT <path>?<query> HTTP/1.1" with the URL's path and query
//   as encoded, "Host", "Content-Length" and the caller's fields (a field of
//   the same name as one of those two, "Connection" or "Transfer-Encoding"
//   is left out: the PUT sets them). The body is the bytes given, or `length`
//   bytes of the file from its current offset, read in blocks as the socket
//   drains (never the whole file in memory).
// - "https" goes over TLS with the system's certificate authorities and the
//   host name checked; a certificate that fails ends the PUT before anything
//   is sent. Sockets take the application's proxy settings.
// - The answer: its status, fields and whole body (up to 64 MiB), with
//   "Content-Length", "chunked" or a body that ends with the connection;
//   interim 1xx answers are skipped. An answer that comes before the body is
//   all sent ends the PUT (and its connection).
// - A connection whose answer was whole and did not ask to close waits in
//   `Connections` for the next PUT to the same scheme, host and port, for at
//   most 15 s. A PUT on such a kept connection that ends before any byte of
//   an answer is sent once more on a new one (the server may have closed it
//   meanwhile; a PUT can be repeated).
// - It ends exactly once, through `ended`: with an answer, or a failure
//   (TransportError::other with the socket's reason; abort()'s code).
//   start()'s `progressed` tells of every write and read, for the caller's
//   idle timer.

#include "platform/http/Transport.hpp"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFile;
class QTcpSocket;
class QTimer;

namespace veltrin::platform::http {

// Connections kept between PUTs, by origin. Clear it before the application
// object goes: TLS sockets need what goes with it.
class Connections {
public:
    Connections();
    ~Connections();
    Connections(const Connections&) = delete;
    Connections& operator=(const Connections&) = delete;

    // A kept connection to `origin` still open, or null.
    [[nodiscard]] std::unique_ptr<QTcpSocket> take(const QString& origin);
    void keep(const QString& origin, std::unique_ptr<QTcpSocket> socket);
    void clear();

private:
    struct Kept;
    std::multimap<QString, std::unique_ptr<Kept>> m_kept;
};

class HttpPut final : public QObject {
public:
    struct Answer {
        int status = 0;
        std::vector<std::pair<QByteArray, QByteArray>> fields;
        QByteArray body;
    };
    using Ending = std::function<void(std::optional<Answer> answer, std::exception_ptr failure)>;

    // The body: `bytes`, or `length` bytes of `file` (open, random access,
    // owned by the caller and left open) from its current offset.
    HttpPut(Connections& connections, QUrl url, std::vector<std::pair<QByteArray, QByteArray>> fields, QByteArray bytes,
        QFile* file, qint64 length, Ending ended);
    ~HttpPut() override;

    // `progressed` runs on every write and read until the PUT ends.
    void start(std::function<void()> progressed);
    // Ends the PUT with `code`, unless it has ended.
    void abort(TransportError::Code code);

private:
    enum class Reading { head, length, chunkSize, chunkData, chunkEnd, trailer, untilClose, done };

    void connectTo();
    void onConnected();
    void pump();
    void onReadable();
    bool parse(); // false when the answer is malformed (the PUT has failed)
    bool parseHead(qsizetype end);
    void onClosed();
    void fail(const QString& reason);
    void succeed();
    void end(std::optional<Answer> answer, std::exception_ptr failure, bool keepConnection);
    void dropSocket(bool now);

    Connections& m_connections;
    QUrl m_url;
    QString m_origin;
    std::vector<std::pair<QByteArray, QByteArray>> m_fields;
    QByteArray m_bytes;
    QFile* m_file;
    qint64 m_length;
    qint64 m_fileStart = 0;
    Ending m_ended;
    std::function<void()> m_progressed;

    std::unique_ptr<QTcpSocket> m_socket;
    bool m_reused = false; // m_socket was kept from a PUT before
    bool m_retried = false;
    bool m_finished = false;
    qint64 m_sent = 0; // body bytes handed to the socket
    QByteArray m_block; // file bytes read, not yet handed to the socket

    QByteArray m_in; // answer bytes not yet parsed
    bool m_answering = false; // a byte of an answer has arrived
    Reading m_reading = Reading::head;
    qint64 m_left = 0; // body bytes still to come, in `length` or a chunk
    bool m_closes = false; // the answer asks to close the connection
    Answer m_answer;
};

} // namespace veltrin::platform::http
