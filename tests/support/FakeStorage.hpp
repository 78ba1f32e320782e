#pragma once
// A fake of the model storage on 127.0.0.1 (an ephemeral port): it serves
// byte ranges of one archive, as signed storage addresses do, with "ETag" and
// "Content-Range".
//
// - A request with "Range: bytes=a-b" is answered 206 with those bytes (cut at
//   the archive's end), "ETag" and "Content-Range: bytes a-b/<size>"; one
//   without a range gets 200 and the whole archive.
// - A test scripts answers with script(), for any request or for the
//   requests of one range: they are used one per request, in order, and the
//   honest answer comes back once they run out. A scripted
//   answer may change the status, the ETag, the Content-Range, shorten the
//   body, or answer 200 with the whole archive.
// - Records each request: its path with the query, and its "Range" and
//   "Accept-Encoding" fields.
// - Lives on the thread that made it, whose event loop must turn.
// - hold() keeps the requests of one "Range" unanswered until release(): the
//   handler waits on the storage's thread, so a storage that holds must live
//   on a thread of its own. hold(), release(), held() and received() may be
//   called from any thread.

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class QHttpServer;

namespace veltrin::testing {

class FakeStorage {
public:
    struct Answer {
        std::optional<int> status {}; // the status line instead of 206
        std::optional<QByteArray> etag {}; // another "ETag"; empty: none
        std::optional<QByteArray> contentRange {}; // another "Content-Range"; empty: none
        qint64 shortBy = 0; // bytes left off the end of the body
        bool wholeFile = false; // 200 with the whole archive
    };

    struct Recorded {
        QByteArray path; // path and query, as sent
        std::optional<QByteArray> range;
        std::optional<QByteArray> acceptEncoding;
    };

    explicit FakeStorage(QByteArray archive, QByteArray etag = "\"v1\"");
    ~FakeStorage();
    FakeStorage(const FakeStorage&) = delete;
    FakeStorage& operator=(const FakeStorage&) = delete;

    // A signed address of the archive: "http://127.0.0.1:<port>/<name>?sig=<signature>".
    [[nodiscard]] QUrl url(const QString& signature = QStringLiteral("1")) const;

    void setArchive(QByteArray archive, QByteArray etag);
    [[nodiscard]] const QByteArray& archive() const { return m_archive; }
    void script(std::vector<Answer> answers);
    // Answers for the requests of one "Range" ("bytes=0-0" is the probe),
    // used before the general script.
    void script(const QByteArray& range, std::vector<Answer> answers);
    [[nodiscard]] const std::vector<Recorded>& requests() const { return m_requests; }
    // The "Range" of each request, in order ("" for none).
    [[nodiscard]] std::vector<QByteArray> ranges() const;

    void hold(QByteArray range);
    void release();
    // Requests waiting in hold() now; requests received so far.
    [[nodiscard]] int held() const;
    [[nodiscard]] int received() const;

private:
    void wait(const std::optional<QByteArray>& range);

    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    QByteArray m_archive;
    QByteArray m_etag;
    std::deque<Answer> m_script;
    std::map<QByteArray, std::deque<Answer>> m_ranges;
    std::vector<Recorded> m_requests;
    mutable std::mutex m_gateMutex;
    std::condition_variable m_gateOpened;
    std::optional<QByteArray> m_holding; // guarded by m_gateMutex, as are the counts
    int m_held = 0;
    int m_received = 0;
};

} // namespace veltrin::testing
