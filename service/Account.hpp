#pragma once
// The observable account state the interface shows: who is signed in
// (`person`), who invited the user (`inviter`), whether a browser sign-in is
// under way, and the one failure sentence of a sign-in. It runs the browser
// sign-in from the application's side, signs out, applies every account the
// token holder publishes (telemetry identity, the stored copy under the user
// default "account", forgetting the owner voice when the user changes) and
// runs the invitation and attribution follow-ups.
//
// Contract
// - Main thread only: every member, signal and task of it. A signal is
//   emitted after its property changed to a different value.
// - signIn() opens the authorize URL in the browser and waits up to 300 s (on
//   the shared continuous clock) for received(); only one sign-in waits at a
//   time, and it ends only by a callback or the timer. Outcomes: signed in
//   (telemetry "sign_in_completed" with "invited"), or the log "sign-in
//   failed" with "reason" "cancelled" (timed out or declined; no failure
//   text), "network" or "rejected" (failure "Sign-in didn’t finish. Try
//   again.").
// - When the desktop cannot open the link (openURL answers false), the
//   sign-in waits on: `failure` says so at once (unopenedText()) and `link`
//   holds the authorize URL, to open in a browser by hand. Both go when the
//   wait ends; a wait that then ends unanswered shows the failure text.
// - received() takes only URLs of the application's scheme; any other URL is
//   ignored. While nobody waits, a URL is dropped.
// - Follow-ups: the user defaults "invitation" and "attribution" (written by
//   the installer) are offered to the service after each applied sign-in and
//   removed, only when still unchanged, once the service has taken them or
//   refused them for good (a 4xx other than 408 and 429). Failures are silent
//   to the user; broken contracts go to the crash reporter.
// - Tokens never pass through here.
// - While the keychain (Services::keychain) fails, `failure` says that the
//   session cannot be kept, unless a sign-in failure is shown; it goes when
//   the keychain answers again. While the keychain waits for its password
//   (and neither of those is shown), `failure` says that instead.
//
// Sign-in states (isSigningIn, the wait, the timer):
//   idle      --signIn()--------------------------> waiting   (browser opened, timer started)
//   waiting   --received(url)---------------------> exchanging (timer cancelled)
//   waiting   --timer, 300 s (answer())-----------> idle      ("cancelled", no failure text)
//   exchanging --token holder answers (signIn())--> idle      (signed in, or failure text)
// `person` follows the token holder's stream (change()): set by a sign-in and
// every republication after a renewal, cleared by signOut() and a refused
// renewal. The object must outlive a sign-in it runs.

#include "core/TelemetrySink.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "schemas/Account.hpp"
#include "schemas/Inviter.hpp"
#include "service/APIError.hpp"
#include "service/Client.hpp"
#include "service/Credentials.hpp"

#include <QObject>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

namespace veltrin {

namespace platform {
class Defaults;
class KeychainHealth;
}

class Account final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool signedIn READ isSignedIn NOTIFY personChanged)
    Q_PROPERTY(bool signingIn READ isSigningIn NOTIFY signingInChanged)
    Q_PROPERTY(QString failure READ failureSentence NOTIFY failureChanged)
    Q_PROPERTY(QString link READ link NOTIFY linkChanged)
public:
    // What the account state uses of the world; the composition root makes the application's.
    struct Services {
        std::shared_ptr<Credentials> credentials;
        Client client;
        platform::Defaults* defaults = nullptr;
        QString urlScheme;
        // Shows a URL in the user's browser; false when the desktop could not.
        std::function<QCoro::Task<bool>(QUrl)> openURL;
        std::function<void()> forgetVoice; // drops the learned owner voice
        std::function<void(const APIError&)> report; // broken contracts to the crash reporter
        // Whether the keychain that keeps the session works; none: not watched.
        platform::KeychainHealth* keychain = nullptr;
    };

    // `telemetry` must outlive the account.
    Account(Services services, TelemetrySink& telemetry, QObject* parent = nullptr);
    ~Account() override;

    [[nodiscard]] const std::optional<Components::Schemas::Account>& person() const { return m_person; }
    [[nodiscard]] const std::optional<Components::Schemas::Inviter>& inviter() const { return m_inviter; }
    [[nodiscard]] bool isSignedIn() const { return m_person.has_value(); }
    [[nodiscard]] bool isSigningIn() const { return m_signingIn; }
    // The sign-in's failure sentence; else, while the keychain cannot be
    // used, the sentence that says the session will not be kept; else, while
    // the keychain waits for its password, the sentence that says so.
    [[nodiscard]] std::optional<QString> failure() const;
    // The failure sentence, or empty when there is none.
    [[nodiscard]] QString failureSentence() const { return failure().value_or(QString()); }
    // The sign-in link to open by hand while the desktop could not open it
    // and the sign-in waits; else empty.
    [[nodiscard]] const QString& link() const { return m_link; }

    QCoro::Task<> signIn();
    void received(const QUrl& url);
    void signOut();
    QCoro::Task<> loadInviter();

    static constexpr std::chrono::seconds patienceLimit { 300 };
    [[nodiscard]] static QString failureText();
    [[nodiscard]] static QString keychainFailureText();
    [[nodiscard]] static QString keychainWaitingText();
    [[nodiscard]] static QString unopenedText();

signals:
    void personChanged();
    void inviterChanged();
    void signingInChanged();
    void failureChanged();
    void linkChanged();

private:
    using Answer = std::variant<QUrl, std::exception_ptr>;

    void change(const std::optional<Components::Schemas::Account>& account);
    QCoro::Task<QUrl> returned(QUrl authorize);
    void answer(Answer answer);
    void failed(std::exception_ptr error, bool unopened);
    void setLink(QString link);
    QCoro::Task<> acceptInvitation();
    QCoro::Task<> linkAttribution();
    [[nodiscard]] std::optional<QString> text(const QString& key) const;
    void removeIfUnchanged(const QString& key, const QString& sent);

    void setPerson(std::optional<Components::Schemas::Account> person);
    void setInviter(std::optional<Components::Schemas::Inviter> inviter);
    void setSigningIn(bool signingIn);
    void setFailure(std::optional<QString> failure);

    Services m_services;
    TelemetrySink& m_telemetry;
    std::optional<Components::Schemas::Account> m_person;
    std::optional<Components::Schemas::Inviter> m_inviter;
    bool m_signingIn = false;
    std::optional<QString> m_failure;
    QString m_link;
    QUrl m_opening; // the authorize URL of the sign-in that waits
    std::optional<platform::Continuation<QUrl>> m_awaiting;
    platform::TaskHandle m_patience;
    bool m_accepting = false;
    bool m_linkingAttribution = false;
    bool m_loadingInviter = false;
    std::optional<QString> m_inviterCode;
    platform::TaskHandle m_follower;
};

} // namespace veltrin
