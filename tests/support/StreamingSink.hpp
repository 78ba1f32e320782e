#pragma once
// A storage endpoint on 127.0.0.1 for benchmarks of uploads: every request
// body is hashed as it arrives and dropped, so the sink holds no body in
// memory whatever its size (a connection buffers at most 1 MiB in its socket
// and 1 MiB waiting for the hash), and each request is answered 200 once its
// Content-Length bytes are in and hashed. Keeps connections alive.
//
// Reads on a thread of its own and hashes a body of over 8 MiB on another, at
// the processor's SHA-256 instructions, so that reading and hashing overlap
// as they do in a storage service: on one thread the two in turn took
// 256 MiB at 0.8 GB/s, a third of what the uploads' client sends over
// loopback, and the sink's figure stood in for the client's. Acknowledges every segment at once (no
// delayed acknowledgement). Records each body's size and SHA-256 (Base64) in
// the order their hashes end, and the most requests it ever had in flight at
// once (their bodies overlapping). The readers are thread-safe.

#include <QByteArray>
#include <QObject>
#include <QUrl>

#include <memory>
#include <mutex>
#include <vector>

class QThread;
class QTcpServer;

namespace veltrin::testing {

class StreamingSink {
public:
    struct Received {
        QByteArray path;
        qint64 bytes;
        QByteArray sha256; // Base64
    };

    StreamingSink();
    ~StreamingSink();
    StreamingSink(const StreamingSink&) = delete;
    StreamingSink& operator=(const StreamingSink&) = delete;

    [[nodiscard]] QUrl url() const; // "http://127.0.0.1:<port>"
    [[nodiscard]] std::vector<Received> received() const;
    [[nodiscard]] int mostInFlight() const;

private:
    class Connection;

    void began();
    void ended(Received received);
    void dropped();

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<QObject> m_context; // lives on m_thread: where its work is posted
    std::unique_ptr<QThread> m_hashing;
    std::unique_ptr<QObject> m_hasher; // lives on m_hashing: where the bodies' bytes are hashed
    QTcpServer* m_server = nullptr; // lives on m_thread
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Received> m_received; // guarded by m_mutex
    int m_inFlight = 0; // guarded by m_mutex
    int m_mostInFlight = 0; // guarded by m_mutex
};

} // namespace veltrin::testing
