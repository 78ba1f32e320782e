/*
 * Walks a request through the middlewares in order and hands it to the transport at the end, each
 * stage being one call of a single recursive coroutine that takes its position as an index. A
 * middleware goes on through a callback, which takes the request, body and URL for the next stage.
 * All stages share one immutable state, held by each coroutine for itself, so a send does not
 * depend on the client object staying alive.
 */
#include "platform/http/UniversalClient.hpp"

#include "platform/http/ClientError.hpp"

namespace veltrin::platform::http {

Middleware::~Middleware() = default;
Transport::~Transport() = default;

TransportError::TransportError(Code code, const QString& reason)
    : std::runtime_error(reason.toStdString())
    , m_code(code)
{
}

UniversalClient::UniversalClient(
    QUrl serverUrl, std::vector<std::shared_ptr<const Middleware>> middlewares, std::shared_ptr<Transport> transport)
    : m_state(
        std::make_shared<const State>(State { std::move(serverUrl), std::move(middlewares), std::move(transport) }))
{
}

QCoro::Task<Exchange> UniversalClient::send(
    Request request, BodyPtr body, QString operationId, std::stop_token token) const
{
    return step(
        m_state, 0, std::move(request), std::move(body), m_state->serverUrl, std::move(operationId), std::move(token));
}

QCoro::Task<Exchange> UniversalClient::step(std::shared_ptr<const State> state, size_t index, Request request,
    BodyPtr body, QUrl baseUrl, QString operationId, std::stop_token token)
{
    try {
        // With two middlewares, indexes 0 and 1 intercept and 2 reaches the transport. Request and
        // operation id are passed on unmoved, since the last handler below still reads them.
        if (index == state->middlewares.size())
            co_return co_await state->transport->send(request, body, baseUrl, operationId, token);
        // A plain lambda that calls the coroutine function: a coroutine lambda
        // would read its captures from a closure that may be gone.
        Next next = [state, index, operationId, token](Request nextRequest, BodyPtr nextBody, QUrl nextUrl) {
            return step(
                state, index + 1, std::move(nextRequest), std::move(nextBody), std::move(nextUrl), operationId, token);
        };
        co_return co_await state->middlewares[index]->intercept(request, body, baseUrl, operationId, next, token);
    } catch (const ClientError&) {
        throw;
    } catch (...) {
        throw ClientError(operationId, request, std::nullopt, std::current_exception());
    }
}

} // namespace veltrin::platform::http
