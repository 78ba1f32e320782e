#pragma once
// A PUT carried by libcurl's multi interface, for the network transport's
// uploads. Private to the transport; everything here lives on its network
// thread, whose event loop drives libcurl: its sockets are watched by
// QSocketNotifiers and its time-outs by a QTimer, so no thread ever blocks.
//
// Contract
// - The request: "PUT <path>?<query> HTTP/1.1" with the URL's path and query
//   byte for byte as encoded (libcurl is given the request target as it
//   stands, never a URL to re-encode), "Host", "Content-Length" and the
//   caller's fields (one named "Host", "Content-Length", "Connection",
//   "Transfer-Encoding" or "Expect" is left out: the PUT sets them; no
//   "Expect: 100-continue" is sent). The body is the bytes given, or
//   `length` bytes of the file from its current offset, read in blocks as
//   the socket drains (never the whole file in memory).
// - "https" goes over TLS with the peer's certificate and host name
//   verified, against the system's certificate authorities (or those
//   CurlSession was given); a certificate that fails ends the PUT before
//   anything is sent. "https" takes the proxies of the environment
//   ("https_proxy", "no_proxy" ...), as libcurl reads them; "http" (to this
//   machine alone) none.
// - The answer: its status, fields and whole body (up to 64 MiB). Its head,
//   every interim 1xx answer before it and the trailers after a chunked body
//   hold at most 64 KiB together; past that the PUT fails, as it does for a
//   line of a head past libcurl's own bound ("the answer's head is too
//   long"). A field line folded onto the one before (it starts with a space
//   or a tab) is joined to it; two Content-Lengths that differ fail. A
//   redirect is an answer like any other: nothing is followed.
// - An error answer (3xx and up) that comes before the body is all sent ends
//   the sending and is the answer; a 2xx answer (its status as libcurl read
//   the status line) that comes before then fails the PUT: the server cannot
//   have stored what it never received.
// - Connections answered whole, not asked to close, are kept in the session
//   for the next PUT to the same origin, for at most 15 s idle. A PUT on a
//   kept connection that closes before any byte of an answer, or whose
//   answer's head ends before the body is all sent (what the server wrote
//   while the connection idled, as a 408 and its close), is sent once more,
//   whole, on a new one; the kept one is closed.
// - It ends exactly once, through `ended`: with an answer, or a failure
//   (TransportError::other with its reason; abort()'s code), never inside
//   start(). start()'s `progressed` tells of every block sent and received,
//   for the caller's idle timer.

#include "platform/http/Transport.hpp"

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFile;

namespace veltrin::platform::http {

// libcurl's multi handle and the watches on its sockets: the connections of
// one network thread. close() (or the destructor) closes every connection;
// call it before the application object goes. Every PUT of it has ended (or
// been aborted) by then.
class CurlSession {
public:
    // `authorities`: certificate authorities (PEM) trusted in place of the
    // system's; empty: the system's.
    explicit CurlSession(QByteArray authorities = {});
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    void close();

private:
    friend class CurlPut;
    class Multi;

    Multi& multi(); // made on first use, on the network thread

    QByteArray m_authorities;
    std::unique_ptr<Multi> m_multi;
};

class CurlPut final : public QObject {
public:
    struct Answer {
        int status = 0;
        std::vector<std::pair<QByteArray, QByteArray>> fields;
        QByteArray body;
    };
    using Ending = std::function<void(std::optional<Answer> answer, std::exception_ptr failure)>;

    // The body: `bytes`, or `length` bytes of `file` (open, random access,
    // owned by the caller and left open) from its current offset.
    CurlPut(CurlSession& session, QUrl url, std::vector<std::pair<QByteArray, QByteArray>> fields, QByteArray bytes,
        QFile* file, qint64 length, Ending ended);
    ~CurlPut() override;

    // `progressed` runs on every block sent or received until the PUT ends.
    void start(std::function<void()> progressed);
    // Ends the PUT with `code` and closes its connection, unless it has ended.
    void abort(TransportError::Code code);

private:
    struct Transfer;
    friend class CurlSession::Multi;

    void begin();
    void done(int result); // libcurl's CURLcode
    void fail(const QString& reason);
    void end(std::optional<Answer> answer, std::exception_ptr failure);

    CurlSession& m_session;
    std::unique_ptr<Transfer> m_transfer;
    Ending m_ended;
    bool m_finished = false;
};

} // namespace veltrin::platform::http
