#pragma once
// The universal client: runs a request through an ordered list of
// middlewares around a transport, the first entry outermost (it sees the
// request first and the response last).
//
// Contract
// - send() wraps every failure of a middleware or of the transport in
//   ClientError (operation id, request, no response); a ClientError is passed
//   on as it is, so a failure is wrapped once.
// - A plain value: copies share the immutable middlewares and the transport,
//   and any thread may send through them at the same time.
// - send() resumes on the executor it was awaited on.

#include "platform/http/Middleware.hpp"
#include "platform/http/Transport.hpp"

#include <memory>
#include <vector>

namespace veltrin::platform::http {

class UniversalClient {
public:
    UniversalClient(QUrl serverUrl, std::vector<std::shared_ptr<const Middleware>> middlewares,
        std::shared_ptr<Transport> transport);

    [[nodiscard]] QCoro::Task<Exchange> send(
        Request request, BodyPtr body, QString operationId, std::stop_token token) const;

    [[nodiscard]] const std::vector<std::shared_ptr<const Middleware>>& middlewares() const
    {
        return m_state->middlewares;
    }

private:
    struct State {
        QUrl serverUrl;
        std::vector<std::shared_ptr<const Middleware>> middlewares;
        std::shared_ptr<Transport> transport;
    };

    static QCoro::Task<Exchange> step(std::shared_ptr<const State> state, size_t index, Request request, BodyPtr body,
        QUrl baseUrl, QString operationId, std::stop_token token);

    std::shared_ptr<const State> m_state;
};

} // namespace veltrin::platform::http
