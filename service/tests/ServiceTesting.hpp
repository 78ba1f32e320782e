#pragma once
// Helpers of the service client's tests: a transport that answers from a
// script without a network, a token holder the test fills, and the API log
// lines a call wrote.

#include "platform/concurrency/Executor.hpp"
#include "platform/http/Transport.hpp"
#include "service/APILog.hpp"
#include "service/TokenSource.hpp"

#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrin::testing {

// Answers each send with the next scripted step, on a later turn of the
// caller's executor, and records what was sent.
class ScriptedTransport final : public platform::http::Transport {
public:
    struct Step {
        int status = 200;
        platform::http::Fields fields {};
        QByteArray body {};
        std::optional<platform::http::TransportError::Code> error {}; // throws instead of answering
    };

    struct Sent {
        platform::http::Request request;
        platform::http::BodyPtr body;
    };

    void script(std::vector<Step> steps) { m_steps.insert(m_steps.end(), steps.begin(), steps.end()); }
    [[nodiscard]] const std::vector<Sent>& sent() const { return m_sent; }

    QCoro::Task<platform::http::Exchange> send(
        platform::http::Request request, platform::http::BodyPtr body, QUrl, QString, std::stop_token) override
    {
        m_sent.push_back({ request, body });
        co_await platform::resumeOn(*platform::Executor::current());
        if (m_steps.empty())
            throw platform::http::TransportError(
                platform::http::TransportError::Code::other, QStringLiteral("unscripted"));
        const Step step = m_steps.front();
        m_steps.pop_front();
        if (step.error)
            throw platform::http::TransportError(*step.error, QStringLiteral("scripted failure"));
        co_return platform::http::Exchange { { step.status, step.fields },
            step.body.isEmpty() ? nullptr : platform::http::makeBody(step.body) };
    }

private:
    std::deque<Step> m_steps;
    std::vector<Sent> m_sent;
};

// A token holder with a current token and the token a renewal gives.
class FakeTokens final : public TokenSource {
public:
    std::optional<QString> current;
    std::optional<QString> renewed;
    int tokenCalls = 0;
    std::vector<QString> refused;

    QCoro::Task<std::optional<QString>> token(std::stop_token) override
    {
        ++tokenCalls;
        // A copy: QCoro 0.8's co_return moves from any non-const lvalue.
        co_return std::optional<QString>(current);
    }
    QCoro::Task<std::optional<QString>> renew(QString refusedToken, std::stop_token) override
    {
        refused.push_back(refusedToken);
        current = renewed;
        co_return std::optional<QString>(renewed);
    }
};

struct ApiLine {
    APILog::Level level;
    QString line;
    bool operator==(const ApiLine&) const = default;
};

// An APILog whose lines the test reads back.
class ApiLogCapture {
public:
    [[nodiscard]] APILog log()
    {
        return { [lines = m_lines](APILog::Level level, const QString& line) {
            const std::lock_guard lock(lines->mutex);
            lines->lines.push_back({ level, line });
        } };
    }
    [[nodiscard]] std::vector<ApiLine> lines() const
    {
        const std::lock_guard lock(m_lines->mutex);
        return m_lines->lines;
    }

private:
    struct Lines {
        std::mutex mutex;
        std::vector<ApiLine> lines;
    };
    std::shared_ptr<Lines> m_lines = std::make_shared<Lines>();
};

} // namespace veltrin::testing
