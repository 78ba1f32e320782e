/*
 * Adds the bearer header on the way down the chain and hands the answer back as it came.
 */
#include "service/FixedTokenMiddleware.hpp"

#include "service/Policy.hpp"

namespace veltrin {

using namespace platform::http;

QCoro::Task<Exchange> FixedTokenMiddleware::intercept(
    Request request, BodyPtr body, QUrl baseUrl, QString operationId, Next next, std::stop_token) const
{
    const Policy* policy = Policy::of(operationId);
    // The null test comes first: an operation without a policy is signed.
    if (!policy || policy->authenticated)
        request.fields.set(QStringLiteral("Authorization"), QLatin1StringView("Bearer ") + m_token);
    co_return co_await next(std::move(request), std::move(body), std::move(baseUrl));
}

} // namespace veltrin
