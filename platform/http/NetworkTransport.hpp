#pragma once
// The transport of every service client, on one network thread of its own
// behind a thread-safe facade: Qt's network access for send(), libcurl's
// multi interface for upload() (CurlPut.hpp), both driven by that thread's
// event loop.
//
// Contract
// - No cache; no cookie is sent or stored; no redirect followed: a 3xx
//   answer reaches the chain as it is. send() speaks HTTP/1.1, whose failed
//   host lookup fails every load waiting for it.
// - Two time-outs, both ending the load with TransportError::timedOut: `idle`,
//   the longest wait for more data, and `total`, the longest a whole load may
//   take however steadily data arrives.
// - Only "https" URLs are loaded, and "http" ones to a loopback address (a
//   service on this machine); any other URL, and a header value holding CR, LF
//   or NUL, fails with TransportError::other before anything is sent.
// - Stopping the caller's token aborts the load: TransportError::cancelled.
// - upload() PUTs a file to a whole URL (its path and query sent byte for
//   byte as encoded, nothing appended), streaming the body from the open
//   file as the socket drains: a file of any size is never held in memory;
//   or bytes already in memory. Uploads go over libcurl, not Qt's network
//   access, whose HTTP thread hands a body on in blocks of 16 KiB, each a
//   trip between two threads: the body goes in large writes, and a
//   connection answered whole is kept for the next upload to its origin
//   (sent once more, whole, on a new one when the server had closed it
//   before any answer). TLS verifies the peer and its host name against the
//   system's certificate authorities. A 2xx answer that comes before the
//   whole body was sent fails the upload (TransportError::other); an error
//   answer that comes early is the answer. The head of the answer, its
//   interim answers and its trailers hold at most 64 KiB together, its body
//   64 MiB. Uploads to "https" take the proxies of the environment
//   ("https_proxy", "no_proxy" ...), as libcurl reads them, and those to
//   this machine none; send() the application's.
//   Otherwise an upload behaves as send() (the same URL checks, time-outs,
//   cancelling).
// - Uploads given one line go one at a time, in the order of the calls (made
//   on one thread): each waits until the one before it in the line has
//   ended, and starts on the network thread the moment that one is answered
//   200, with no trip to the caller's thread. Once one ends otherwise
//   (another status, a failure, its token, the application quitting) the
//   line is broken: every upload waiting in it, and every one given to it
//   later, ends as cancelled, unsent. An upload's time-outs count from its
//   start. A line serves one transport.
// - send() and upload() may be called from any thread with an executor and resume there.
//   Loads still running when the transport is destroyed end as cancelled;
//   so do those running when the application quits (aboutToQuit), and every
//   load started after that: every connection closes then, while the
//   application object is still there.

#include "platform/http/Transport.hpp"

#include <chrono>
#include <memory>

class QFile;
class QThread;

namespace veltrin::platform::http {

struct NetworkTimeouts {
    std::chrono::milliseconds idle { std::chrono::seconds(15) }; // longest wait for more data
    std::chrono::milliseconds total { std::chrono::seconds(30) }; // longest whole load
};

class NetworkTransport final : public Transport {
public:
    using Timeouts = NetworkTimeouts;

    // `uploadAuthorities`: certificate authorities (PEM) that uploads trust
    // in place of the system's (a test's own); empty: the system's.
    explicit NetworkTransport(Timeouts timeouts = {}, QByteArray uploadAuthorities = {});
    ~NetworkTransport() override;
    NetworkTransport(const NetworkTransport&) = delete;
    NetworkTransport& operator=(const NetworkTransport&) = delete;

    QCoro::Task<Exchange> send(
        Request request, BodyPtr body, QUrl baseUrl, QString operationId, std::stop_token token) override;

    class Line;
    // A new line of uploads, all to be given to one transport.
    [[nodiscard]] static std::shared_ptr<Line> line();

    // A PUT of `file`'s contents from its current offset to its end, with
    // `fields` and a Content-Length of that many bytes. `file` is open for
    // reading, random access (not sequential: such a file fails with
    // TransportError::other) and belongs to the calling thread (made there,
    // without a parent); the transport owns it from here on. In `line`, when given.
    QCoro::Task<Exchange> upload(
        QUrl url, Fields fields, std::unique_ptr<QFile> file, std::stop_token token, std::shared_ptr<Line> line = {});
    // A PUT of `bytes` (shared, not copied), with `fields` and their Content-Length.
    QCoro::Task<Exchange> upload(
        QUrl url, Fields fields, QByteArray bytes, std::stop_token token, std::shared_ptr<Line> line = {});

    // The process's one transport with the standard time-outs (15 s, 30 s),
    // made on first use, never replaced and never destroyed.
    [[nodiscard]] static std::shared_ptr<NetworkTransport> shared();

private:
    class Worker;

    std::unique_ptr<QThread> m_thread;
    Worker* m_worker; // lives on m_thread; deleted there by the destructor
};

} // namespace veltrin::platform::http
