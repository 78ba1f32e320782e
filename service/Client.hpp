#pragma once
// The typed client of the service: one call per operation, named by its id,
// taking the operation's Input and answering its Output.
//
// Contract
// - Each call builds the request (path, method, Accept, the body as encoded
//   bytes readable any number of times, its Content-Type and Content-Length),
//   runs it through the chain under the operation id and reads the answer by
//   its status and content type: a documented body must be JSON (an absent or
//   unparsable Content-Type, or a wildcard, counts as JSON) and decode as its
//   schema; documented statuses without a body are answered without reading
//   it; any other status that reaches the reader is `Undocumented`.
// - Every failure is thrown wrapped in platform::http::ClientError (operation
//   id, request, the response when one arrived); APIError::from() maps it.
// - The chain, first entry outermost: TelemetryHeaderMiddleware,
//   LoggingMiddleware, ErrorMiddleware, AuthMiddleware (only with
//   credentials) or FixedTokenMiddleware (signedWith()), RetryMiddleware;
//   then the transport.
// - A plain value: copies share the immutable chain; any thread with an
//   executor may call at the same time; each call resumes on the executor it
//   was awaited on. `token` cancels the call.

#include "platform/http/Transport.hpp"
#include "platform/http/UniversalClient.hpp"
#include "service/APILog.hpp"
#include "service/Operations.hpp"
#include "service/Retry.hpp"
#include "service/TokenSource.hpp"

#include <QUrl>

#include <memory>
#include <stdexcept>
#include <stop_token>

namespace veltrin {

// A documented answer with a body of another media type than JSON.
class UnexpectedContentTypeError : public std::runtime_error {
public:
    explicit UnexpectedContentTypeError(const QString& received);
};

// A documented answer that should carry a body and has none.
class MissingResponseBodyError : public std::runtime_error {
public:
    MissingResponseBodyError();
};

// An invitation code that cannot stand as one path segment ("", "." or "..").
class InvalidPathParameterError : public std::invalid_argument {
public:
    InvalidPathParameterError();
};

class Client {
public:
    Client(QUrl serverUrl, std::shared_ptr<TokenSource> credentials, Retry retry,
        std::shared_ptr<platform::http::Transport> transport, APILog log);

    // A client that signs every authenticated call with `accessToken` and
    // never asks for another one: the token holder's own account lookups.
    [[nodiscard]] static Client signedWith(QUrl serverUrl, QString accessToken, Retry retry,
        std::shared_ptr<platform::http::Transport> transport, APILog log);

    [[nodiscard]] QCoro::Task<Operations::AccountMe::Output> accountMe(
        Operations::AccountMe::Input input = {}, std::stop_token token = {}) const;
    [[nodiscard]] QCoro::Task<Operations::IdentityToken::Output> identityToken(
        Operations::IdentityToken::Input input, std::stop_token token = {}) const;
    [[nodiscard]] QCoro::Task<Operations::IdentityRevoke::Output> identityRevoke(
        Operations::IdentityRevoke::Input input, std::stop_token token = {}) const;
    [[nodiscard]] QCoro::Task<Operations::AttributionUpsert::Output> attributionUpsert(
        Operations::AttributionUpsert::Input input, std::stop_token token = {}) const;
    [[nodiscard]] QCoro::Task<Operations::InvitesInviter::Output> invitesInviter(
        Operations::InvitesInviter::Input input, std::stop_token token = {}) const;
    [[nodiscard]] QCoro::Task<Operations::InvitesAccept::Output> invitesAccept(
        Operations::InvitesAccept::Input input, std::stop_token token = {}) const;
    [[nodiscard]] QCoro::Task<Operations::ModelsCurrent::Output> modelsCurrent(
        Operations::ModelsCurrent::Input input = {}, std::stop_token token = {}) const;
    [[nodiscard]] QCoro::Task<Operations::SamplesAccept::Output> samplesAccept(
        Operations::SamplesAccept::Input input, std::stop_token token = {}) const;
    [[nodiscard]] QCoro::Task<Operations::TelemetryIngest::Output> telemetryIngest(
        Operations::TelemetryIngest::Input input, std::stop_token token = {}) const;

    [[nodiscard]] const platform::http::UniversalClient& universal() const { return m_client; }

private:
    explicit Client(platform::http::UniversalClient client)
        : m_client(std::move(client))
    {
    }

    platform::http::UniversalClient m_client;
};

} // namespace veltrin
