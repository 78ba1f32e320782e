/*
 * Waits for the rest of the chain to answer, then judges the status alone: the exchange goes back
 * untouched, or is dropped for a thrown error.
 */
#include "service/ErrorMiddleware.hpp"

#include "service/APIError.hpp"
#include "service/LoggingMiddleware.hpp"
#include "service/Policy.hpp"

namespace veltrin {

using namespace platform::http;

QCoro::Task<Exchange> ErrorMiddleware::intercept(
    Request request, BodyPtr body, QUrl baseUrl, QString operationId, Next next, std::stop_token) const
{
    // The request is copied here, not moved, because its identifier is read again below when the
    // response carries none.
    Exchange exchange = co_await next(request, std::move(body), std::move(baseUrl));
    const int status = exchange.response.status;
    const Policy* policy = Policy::of(operationId);
    const bool accepted = policy ? policy->statuses.contains(status) : status >= 200 && status <= 299;
    if (accepted)
        co_return exchange;
    std::optional<QString> requestId = exchange.response.fields.value(LoggingMiddleware::requestIdField());
    if (!requestId)
        requestId = request.fields.value(LoggingMiddleware::requestIdField());
    throw APIError::fromStatus(status, std::move(requestId));
}

} // namespace veltrin
