#pragma once
// For "telemetryIngest" only, sends the plain text of "x-service" and
// "x-batch-id", which the client writes percent-encoded: each is decoded and
// its fields replaced by one field with the decoded text. A value holding a
// malformed escape, or whose decoded text would hold CR, LF or NUL, is left
// as it was. Every other operation passes untouched. Stateless.

#include "platform/http/Middleware.hpp"

namespace veltrin {

class TelemetryHeaderMiddleware final : public platform::http::Middleware {
public:
    QCoro::Task<platform::http::Exchange> intercept(platform::http::Request request, platform::http::BodyPtr body,
        QUrl baseUrl, QString operationId, platform::http::Next next, std::stop_token token) const override;
};

} // namespace veltrin
