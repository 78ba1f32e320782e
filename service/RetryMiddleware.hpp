#pragma once
// Sends an idempotent request again after a transient failure (a status in
// APIError::transient() that the operation does not document, or a
// retryable error), with the backoff of Retry, within its attempts and its
// budget counted on the continuous clock from the first send, honouring a
// "Retry-After" of whole seconds. Each retry writes one notice line
// "<operation> <reason>, again in <ms>ms <id>". A body readable only once, a
// non-idempotent operation or one without a policy is sent once. Cancelling
// during a wait ends the call with the cancellation at once.

#include "platform/http/Middleware.hpp"
#include "service/APILog.hpp"
#include "service/Retry.hpp"

namespace veltrin {

class RetryMiddleware final : public platform::http::Middleware {
public:
    RetryMiddleware(Retry retry, APILog log)
        : m_retry(std::move(retry))
        , m_log(std::move(log))
    {
    }

    QCoro::Task<platform::http::Exchange> intercept(platform::http::Request request, platform::http::BodyPtr body,
        QUrl baseUrl, QString operationId, platform::http::Next next, std::stop_token token) const override;

private:
    Retry m_retry;
    APILog m_log;
};

} // namespace veltrin
