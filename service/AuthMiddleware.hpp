#pragma once
// Signs the requests of authenticated operations with the token holder's
// access token and, once per call, renews the token and sends again after a
// 401 when a token was attached and the body can be read again. An operation
// without a token that is not anonymous fails with APIError::unauthenticated
// before anything is sent; errors of the token holder end the call. An
// anonymous operation asks for a token that is ready (TokenSource::tokenIfReady)
// and goes out without one when the holder would first wait long.
// Immutable: serves any number of calls at once.

#include "platform/http/Middleware.hpp"
#include "service/TokenSource.hpp"

#include <memory>
#include <optional>

namespace veltrin {

class AuthMiddleware final : public platform::http::Middleware {
public:
    explicit AuthMiddleware(std::shared_ptr<TokenSource> credentials)
        : m_credentials(std::move(credentials))
    {
    }

    // The request with "Authorization: Bearer <token>" (replacing any), the
    // request unchanged when there is no token and `anonymous`, else throws
    // APIError::unauthenticated.
    [[nodiscard]] static platform::http::Request sign(
        platform::http::Request request, const std::optional<QString>& token, bool anonymous);

    QCoro::Task<platform::http::Exchange> intercept(platform::http::Request request, platform::http::BodyPtr body,
        QUrl baseUrl, QString operationId, platform::http::Next next, std::stop_token token) const override;

private:
    std::shared_ptr<TokenSource> m_credentials;
};

} // namespace veltrin
