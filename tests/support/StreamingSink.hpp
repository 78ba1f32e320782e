#pragma once
// A storage endpoint on 127.0.0.1 for benchmarks of uploads: every request
// body is hashed as it arrives and dropped, so the sink holds no body in
// memory whatever its size (a connection buffers at most 1 MiB), and each
// request is answered 200 once its Content-Length bytes are in. Keeps
// connections alive.
//
// Runs on a thread of its own, hashes at the processor's SHA-256
// instructions and acknowledges every segment at once (no delayed
// acknowledgement), so it takes bytes as fast as the client on the
// benchmark's threads sends them. Records each body's size and SHA-256
// (Base64) in arrival order, and the most requests it ever had in flight at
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
    QTcpServer* m_server = nullptr; // lives on m_thread
    quint16 m_port = 0;
    mutable std::mutex m_mutex;
    std::vector<Received> m_received; // guarded by m_mutex
    int m_inFlight = 0; // guarded by m_mutex
    int m_mostInFlight = 0; // guarded by m_mutex
};

} // namespace veltrin::testing
