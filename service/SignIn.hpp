#pragma once
// One browser sign-in attempt: OAuth 2.0 authorization code flow with PKCE
// (S256). It makes the attempt's secrets, builds the authorize URL to open in
// the browser, and reads the callback URL the browser brings back.
//
// Contract
// - `state` and `verifier` are 43 characters of Base64url without padding,
//   each made from 32 bytes of the system's secure random source; they live
//   only in this value, in memory, and are never logged.
// - code() checks the callback in this order: the first "state" item must
//   equal `state` (else `mismatched`), then an "error" item means `declined`,
//   then the first "code" item is the answer (else `mismatched`). So a forged
//   or stale callback is `mismatched` even when it carries an error.
// - A plain value; any thread. The constructor throws std::invalid_argument
//   for a base URL that is not absolute (no authorize URL can be formed).

#include <QString>
#include <QUrl>

#include <exception>

namespace veltrin {

struct SignIn {
    enum class Failure { declined, mismatched };

    // The error code() throws.
    class Error : public std::exception {
    public:
        explicit Error(Failure failure)
            : m_failure(failure)
        {
        }
        [[nodiscard]] Failure failure() const { return m_failure; }
        [[nodiscard]] const char* what() const noexcept override;

    private:
        Failure m_failure;
    };

    // The application's public OAuth client id; there is no client secret.
    static constexpr QLatin1StringView clientID { "hxvuddf-mnwyrpe" };

    explicit SignIn(const QUrl& serverURL);

    // The authorization code of a callback URL; throws Error.
    [[nodiscard]] QString code(const QUrl& callback) const;

    // The S256 challenge of a verifier: Base64url (no padding) of its SHA-256.
    [[nodiscard]] static QString challenge(const QString& verifier);

    QUrl url;
    QString state;
    QString verifier;
    QString redirectURI;

private:
    [[nodiscard]] static QString secret();
};

} // namespace veltrin
