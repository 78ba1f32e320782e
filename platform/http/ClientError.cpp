/*
 * Builds the client error's `what()` text once, at construction, so that reading it later cannot
 * fail.
 */
#include "platform/http/ClientError.hpp"

namespace veltrin::platform::http {

namespace {

// Rethrowing is how the error behind the pointer is reached; a null pointer leaves just the
// operation's name.
std::string describe(const QString& operationId, const std::exception_ptr& underlying)
{
    std::string text = "client error in " + operationId.toStdString();
    try {
        if (underlying)
            std::rethrow_exception(underlying);
    } catch (const std::exception& error) {
        text += std::string(": ") + error.what();
    } catch (...) {
        text += ": an unknown error";
    }
    return text;
}

} // namespace

// `describe` reads the members because the parameters are already moved from; `m_what` must stay
// declared after them.
ClientError::ClientError(
    QString operationId, Request request, std::optional<Response> response, std::exception_ptr underlying)
    : m_operationId(std::move(operationId))
    , m_request(std::move(request))
    , m_response(std::move(response))
    , m_underlying(std::move(underlying))
    , m_what(describe(m_operationId, m_underlying))
{
}

} // namespace veltrin::platform::http
