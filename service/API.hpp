#pragma once
// The request log sink that the application's token holder and client share,
// and the one place a broken service contract goes to the crash reporter.
//
// Contract
// - log() writes every line to the diagnostic log ("app.veltrin", "api");
//   error lines of calls other than telemetry posts and cancelled calls also
//   become the telemetry log "API request failed" (warning, "endpoint" and
//   "status"). A lasting failure (offline, every call of an endpoint fails
//   the same way) is told once, in both places, and again only when it
//   changes or after the endpoint answered (Repeats); meanwhile the log alone
//   gets its 2nd, 4th, 8th ... failure in a row, with the count. Any thread.
// - report() hands "API contract broken: <message>" to the crash reporter for
//   a broken contract and does nothing for any other error. Never fails.

#include "service/APIError.hpp"
#include "service/APILog.hpp"

#include <QHash>
#include <QString>

#include <mutex>
#include <optional>

namespace veltrin::API {

[[nodiscard]] APILog log();
void report(const APIError& error);

// What an error line of the request log reports to telemetry: the
// operation id (its first word) and the status text (the words between it
// and the duration and request id at its end); none for lines that are no
// error, telemetry posts and cancelled calls.
struct Failure {
    QString endpoint;
    QString status;
    bool operator==(const Failure&) const = default;
};
[[nodiscard]] std::optional<Failure> failure(APILog::Level level, const QString& line);

// Which lines of the request log are worth telling: an error line unless the
// endpoint's last failure was the same, a retry notice unless the endpoint is
// known to be failing, and every line of a call that was answered (which
// ends the endpoint's failure). A failure the same as the endpoint's last is
// told again, as a repeat, when its count in a row is a power of two, with
// that count after the line. Thread-safe.
class Repeats {
public:
    struct Told {
        QString line; // as it is written
        bool news = true; // false for a repeat, which telemetry does not hear of
        bool operator==(const Told&) const = default;
    };
    // None when `line` is not worth telling.
    [[nodiscard]] std::optional<Told> tell(APILog::Level level, const QString& line);

private:
    struct Failing {
        QString status; // of the endpoint's last failure
        int times = 0; // how many failures in a row had it
    };
    std::mutex m_mutex;
    QHash<QString, Failing> m_failing; // by endpoint; guarded by m_mutex
};

} // namespace veltrin::API
