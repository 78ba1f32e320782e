#pragma once
// A fake of the service on 127.0.0.1 (an ephemeral port), for tests of
// everything that calls it.
//
// - Serves the nine operations with well-formed answers of their documented
//   shapes (FakeService::standardAnswer()); a test scripts further answers per
//   path with script(): they are used one per request, in order, and the
//   standard answer (or 404 for an unknown path) comes back once they run out.
// - answer() gives a path an answerer that reads each request, for the
//   requests that no script is left for: a service that answers by content
//   (each take's first offer, then its confirmation) whatever the order in
//   which concurrent requests arrive.
// - An answer may wait before it is sent (`delay`) and may send its body
//   slowly, one byte per `trickle` interval, after the header.
// - Records every request as it arrived: method, raw path, header fields and
//   body.
// - hold() keeps the answers to the requests of one path unsent until
//   release(), so a test can act between a request's arrival and its answer;
//   held() counts the answers waiting.
// - Lives on the thread that made it (the test's main thread), whose event
//   loop must turn for it to answer.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

class QHttpServer;

namespace veltrin::testing {

class FakeService {
public:
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    struct Answer {
        int status = 200;
        Headers headers {};
        QByteArray body {};
        std::chrono::milliseconds delay { 0 };
        std::chrono::milliseconds trickle { 0 }; // zero: the body at once

        // A JSON answer with "Content-Type: application/json".
        [[nodiscard]] static Answer json(int status, QByteArray body);
    };

    struct Recorded {
        QByteArray method;
        QByteArray path; // as sent, percent-encoded
        Headers headers;
        QByteArray body;
        QByteArray query {}; // as sent, percent-encoded, without the "?"

        // Every field of that name (any case) joined with ", ".
        [[nodiscard]] std::optional<QByteArray> header(const QByteArray& name) const;
        // The field names in the order they arrived, lower-cased.
        [[nodiscard]] QList<QByteArray> headerNames() const;
    };

    FakeService();
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

    // "http://127.0.0.1:<port>"
    [[nodiscard]] QUrl url() const;

    void script(const QByteArray& path, std::vector<Answer> answers);
    void answer(const QByteArray& path, std::function<Answer(const Recorded&)> answerer);
    [[nodiscard]] const std::vector<Recorded>& requests() const { return m_requests; }

    void hold(const QByteArray& path);
    // Sends every held answer, in the order the requests came, and holds no more.
    void release();
    [[nodiscard]] int held() const { return int(m_held.size()); }

    // The well-formed answer of the operation at `path` ("/models", "/invites/<code>" ...).
    [[nodiscard]] static std::optional<Answer> standardAnswer(const QByteArray& method, const QByteArray& path);

private:
    std::unique_ptr<QHttpServer> m_server;
    quint16 m_port = 0;
    std::map<QByteArray, std::deque<Answer>> m_scripts;
    std::map<QByteArray, std::function<Answer(const Recorded&)>> m_answerers;
    std::vector<Recorded> m_requests;
    std::optional<QByteArray> m_holding;
    std::vector<std::function<void()>> m_held;
};

} // namespace veltrin::testing
