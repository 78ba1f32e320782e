/*
 * Gives each request the access token its operation's policy asks for and answers one 401 with a
 * renewed token. intercept() gets the token from the token source, sign() attaches it or ends the
 * call, and the next stage then runs once or twice. No state changes here between calls.
 */
#include "service/AuthMiddleware.hpp"

#include "service/APIError.hpp"
#include "service/Policy.hpp"

namespace veltrin {

using namespace platform::http;

TokenSource::~TokenSource() = default;

QCoro::Task<std::optional<QString>> TokenSource::tokenIfReady(std::stop_token stop)
{
    co_return co_await token(std::move(stop));
}

Request AuthMiddleware::sign(Request request, const std::optional<QString>& token, bool anonymous)
{
    if (token) {
        request.fields.set(QStringLiteral("Authorization"), QLatin1StringView("Bearer ") + *token);
        return request;
    }
    if (anonymous)
        return request;
    throw APIError::unauthenticated();
}

QCoro::Task<Exchange> AuthMiddleware::intercept(
    Request request, BodyPtr body, QUrl baseUrl, QString operationId, Next next, std::stop_token token) const
{
    // An operation id without a policy counts as authenticated and not anonymous, so it needs a
    // token.
    const Policy* policy = Policy::of(operationId);
    if (policy && !policy->authenticated)
        co_return co_await next(std::move(request), std::move(body), std::move(baseUrl));
    const bool anonymous = policy && policy->anonymous;

    // An operation that may go without a token never waits long for one.
    std::optional<QString> accessToken;
    if (anonymous)
        accessToken = co_await m_credentials->tokenIfReady(token);
    else
        accessToken = co_await m_credentials->token(token);
    // Request, body and URL are copied here because a second send may need them.
    Exchange first = co_await next(sign(request, accessToken, anonymous), body, baseUrl);
    const bool sendAgain
        = accessToken && first.response.status == 401 && (!body || body->iteration == Body::Iteration::multiple);
    if (!sendAgain)
        co_return first;
    // Lets go of the refused response before waiting for the renewal.
    first = {};
    const std::optional<QString> renewed = co_await m_credentials->renew(*accessToken, token);
    co_return co_await next(sign(std::move(request), renewed, anonymous), std::move(body), std::move(baseUrl));
}

} // namespace veltrin
