#pragma once
// Signs requests with one token given when the client is built: every
// operation except those whose policy says it is not authenticated gets
// "Authorization: Bearer <token>". A 401 is returned like any other answer.
// Immutable: serves any number of calls at once.

#include "platform/http/Middleware.hpp"

namespace veltrin {

class FixedTokenMiddleware final : public platform::http::Middleware {
public:
    explicit FixedTokenMiddleware(QString token)
        : m_token(std::move(token))
    {
    }

    QCoro::Task<platform::http::Exchange> intercept(platform::http::Request request, platform::http::BodyPtr body,
        QUrl baseUrl, QString operationId, platform::http::Next next, std::stop_token token) const override;

private:
    QString m_token;
};

} // namespace veltrin
