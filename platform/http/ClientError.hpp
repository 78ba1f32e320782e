#pragma once
// The error a client throws around any failure inside a call: it carries the
// operation id, the request, the response when one had arrived, and the
// underlying error. Callers look through it (the service's APIError does).
// A plain value; what() names the operation and the underlying error's what().

#include "platform/http/Request.hpp"
#include "platform/http/Response.hpp"

#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace veltrin::platform::http {

class ClientError : public std::exception {
public:
    ClientError(QString operationId, Request request, std::optional<Response> response, std::exception_ptr underlying);

    [[nodiscard]] const QString& operationId() const { return m_operationId; }
    [[nodiscard]] const Request& request() const { return m_request; }
    [[nodiscard]] const std::optional<Response>& response() const { return m_response; }
    [[nodiscard]] const std::exception_ptr& underlying() const { return m_underlying; }
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

private:
    QString m_operationId;
    Request m_request;
    std::optional<Response> m_response;
    std::exception_ptr m_underlying;
    std::string m_what;
};

} // namespace veltrin::platform::http
