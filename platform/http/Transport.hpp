#pragma once
// What sends a finished request: the last step of every client's chain.
//
// Contract
// - send() puts the request on the wire at the server URL with the request's
//   path appended to the URL's own path, and answers the response with its
//   whole body, whatever its status (a 3xx included: nothing is followed).
// - A failure to get a response throws TransportError; stopping `token`
//   aborts the load and throws TransportError::cancelled.
// - It resumes the caller on the executor it was awaited on. Thread-safe.

#include "platform/http/Middleware.hpp"

#include <QString>

#include <stdexcept>

namespace veltrin::platform::http {

class TransportError : public std::runtime_error {
public:
    enum class Code {
        cancelled, // the caller cancelled, the load was aborted
        timedOut, // no data for the idle time-out, or the whole load took too long
        other, // refused, unreachable, reset, TLS failure, a refused URL ...
    };

    TransportError(Code code, const QString& reason);

    [[nodiscard]] Code code() const { return m_code; }

private:
    Code m_code;
};

class Transport {
public:
    virtual ~Transport();

    virtual QCoro::Task<Exchange> send(
        Request request, BodyPtr body, QUrl baseUrl, QString operationId, std::stop_token token)
        = 0;
};

} // namespace veltrin::platform::http
