#pragma once
// The application's one token holder and one service client, the request log
// sink they share, and the one place a broken service contract goes to the
// crash reporter.
//
// Contract
// - url(), credentials() and client() are made on first use under one-time
//   initialisation (any thread) and never replaced: the token holder keeps the
//   refresh token in the keychain item bundle identifier + ".session"
//   (KeychainTokenStore); the client takes its tokens from that holder.
//   Client is a value: each caller gets a copy of the same client.
// - log() writes every line to the diagnostic log ("app.veltrin", "api");
//   error lines of calls other than telemetry posts and cancelled calls also
//   become the telemetry log "API request failed" (warning, "endpoint" and
//   "status"). Any thread; holds no state.
// - report() hands "API contract broken: <message>" to the crash reporter for
//   a broken contract and does nothing for any other error. Never fails.

#include "service/APIError.hpp"
#include "service/APILog.hpp"
#include "service/Client.hpp"
#include "service/Credentials.hpp"

#include <memory>
#include <optional>

namespace veltrin {

class API {
public:
    API() = delete;

    [[nodiscard]] static const QUrl& url();
    [[nodiscard]] static const std::shared_ptr<Credentials>& credentials();
    [[nodiscard]] static Client client();
    [[nodiscard]] static APILog log();
    static void report(const APIError& error);

    // What an error line of the request log reports to telemetry: the
    // operation id (its first word) and the status text (the words between it
    // and the duration and request id at its end); none for lines that are no
    // error, telemetry posts and cancelled calls.
    struct Failure {
        QString endpoint;
        QString status;
        bool operator==(const Failure&) const = default;
    };
    [[nodiscard]] static std::optional<Failure> failure(APILog::Level level, const QString& line);
};

} // namespace veltrin
