#pragma once
// The one error in which every failure of a service call reaches the rest of
// the application, with its retry rule and its short description.
//
// Cases: `rejected` (a 4xx other than 401 the operation does not document,
// with the status and the exchange's "X-Request-Id"), `server` (likewise for
// 5xx), `contract` (a broken reply or an error of a kind the client does not
// know, with a message), `unreachable`, `timedOut`, `cancelled` and
// `unauthenticated` (401 included, and calls that need a token when none can
// be had).
//
// A plain value: any thread. Both ways of making one are total: every status
// and every error maps to a case. The request identifier is carried, never
// part of the description.

#include <QSet>
#include <QString>

#include <exception>
#include <optional>
#include <string>

namespace veltrin {

class APIError : public std::exception {
public:
    enum class Case { rejected, server, contract, unreachable, timedOut, cancelled, unauthenticated };

    [[nodiscard]] static APIError rejected(int status, std::optional<QString> requestId = std::nullopt);
    [[nodiscard]] static APIError server(int status, std::optional<QString> requestId = std::nullopt);
    [[nodiscard]] static APIError contract(QString message);
    [[nodiscard]] static APIError unreachable() { return APIError(Case::unreachable); }
    [[nodiscard]] static APIError timedOut() { return APIError(Case::timedOut); }
    [[nodiscard]] static APIError cancelled() { return APIError(Case::cancelled); }
    [[nodiscard]] static APIError unauthenticated() { return APIError(Case::unauthenticated); }

    // 401 → unauthenticated (the identifier dropped); 4xx → rejected; 5xx →
    // server; anything else → contract "status <n>".
    [[nodiscard]] static APIError fromStatus(int status, std::optional<QString> requestId);
    // Any error a service call or the code around it threw: an APIError as it
    // is; the client's wrapper looked through (a contract message then names
    // the operation and the response); transport failures by their code; a
    // task cancellation; decoding failures described by kind; anything else a
    // contract named by the error's type.
    [[nodiscard]] static APIError from(const std::exception_ptr& error);

    // 408, 429, 500, 502, 503, 504.
    [[nodiscard]] static const QSet<int>& transient();

    [[nodiscard]] Case kind() const { return m_case; }
    [[nodiscard]] int status() const { return m_status; } // rejected and server; else 0
    [[nodiscard]] const std::optional<QString>& requestId() const { return m_requestId; }
    [[nodiscard]] const QString& message() const { return m_message; } // contract; else empty

    [[nodiscard]] bool isRetryable() const;
    // "404", "contract broken: <message>", "unreachable", "timed out", "cancelled", "unauthenticated"
    [[nodiscard]] QString description() const;
    [[nodiscard]] const char* what() const noexcept override { return m_what.c_str(); }

    bool operator==(const APIError& other) const;

private:
    APIError(Case kind, int status = 0, std::optional<QString> requestId = std::nullopt, QString message = {});

    Case m_case;
    int m_status;
    std::optional<QString> m_requestId;
    QString m_message;
    std::string m_what; // description(), UTF-8
};

} // namespace veltrin
