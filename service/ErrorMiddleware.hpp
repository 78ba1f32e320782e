#pragma once
// Turns every response status the operation does not document (by Policy;
// without a policy: anything outside 200-299) into a thrown APIError carrying
// the status and the response's "X-Request-Id", else the request's. Documented
// statuses pass unchanged; failures of the rest of the chain pass unchanged.
// Stateless: serves any number of calls at once.

#include "platform/http/Middleware.hpp"

namespace veltrin {

class ErrorMiddleware final : public platform::http::Middleware {
public:
    QCoro::Task<platform::http::Exchange> intercept(platform::http::Request request, platform::http::BodyPtr body,
        QUrl baseUrl, QString operationId, platform::http::Next next, std::stop_token token) const override;
};

} // namespace veltrin
