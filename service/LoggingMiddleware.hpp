#pragma once
// Gives every request an "X-Request-Id" (its own, or a new lower-case UUID),
// times the whole call on the continuous clock and writes one line about its
// outcome: "<operation> <status> <ms>ms <id>" at info for any response,
// "<operation> <APIError description> <ms>ms <id>" at error for a failure,
// which is then thrown on unchanged. Milliseconds are truncated.

#include "platform/http/Middleware.hpp"
#include "service/APILog.hpp"

namespace veltrin {

class LoggingMiddleware final : public platform::http::Middleware {
public:
    explicit LoggingMiddleware(APILog log)
        : m_log(std::move(log))
    {
    }

    // The request header field every middleware of the chain reads the
    // identifier from.
    [[nodiscard]] static const QString& requestIdField();

    QCoro::Task<platform::http::Exchange> intercept(platform::http::Request request, platform::http::BodyPtr body,
        QUrl baseUrl, QString operationId, platform::http::Next next, std::stop_token token) const override;

private:
    APILog m_log;
};

} // namespace veltrin
