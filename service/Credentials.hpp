#pragma once
// The token holder: the OAuth access token and its expiry in memory, the
// refresh token in a TokenStore. It redeems a browser sign-in for tokens,
// renews the access token, signs out, and publishes the signed-in account on
// `changes()`.
//
// Contract
// - A serial worker: every call hops onto the holder's queue
//   ("service.credentials"), runs there one at a time, and resumes the caller
//   on the executor it was awaited on. A call gives way at each wait for the
//   service, so other calls may run in between.
// - token() answers the access token while it expires more than 60 s from
//   now(); otherwise, and in renew() after a refusal of the current token, it
//   joins the one renewal in flight or starts it. A renewal sends the refresh
//   grant; the service refusing it (400/401) signs out; any other failure
//   leaves the sign-in as it is and is thrown, as APIError, to every waiter.
//   Waiters get the result even when their own task was cancelled. With no
//   refresh token stored, nothing is sent and the answer is none.
// - `generation` moves on every sign-in and every forgetting; a renewal or an
//   account lookup started under an older one drops its result, so a late
//   refresh can neither bring back a signed-out user nor overwrite a newer
//   sign-in.
// - changes(): the account after each sign-in and each successful renewal,
//   none whenever the tokens are forgotten; one consumer; it keeps only the
//   newest unread value.
// - Its own calls go through clients without the authentication middleware,
//   so getting a token never needs a token. Tokens never reach a log.
// - The store (the keychain) is read and written on a queue of its own
//   ("service.keychain"), one call at a time in order, and the holder's
//   calls await it there: a keyring that asks the user for its password holds
//   only the calls that need the stored token, never the holder's queue.
//   tokenIfReady() waits for such a call at most `keyringPatience` (on the
//   shared continuous clock) and then answers none; a store call that waits
//   longer than that is reported to the KeychainHealth given to make() (none:
//   not reported) until it answers.
//
// States (refresh token in the store / access token in memory):
//   signed out (none/none)     --signIn()-------------------> fresh
//   signed in (stored/none)    --token()--------------------> renewing   (every launch)
//   fresh (stored/>60 s left)  --time passes----------------> stale
//   stale (stored/<=60 s left) --token()--------------------> renewing
//   renewing                   --refresh answered (refresh())--> fresh (account published again),
//                                 refused: signed out (forget()), failed: as before
//   any                        --signOut()------------------> signed out (revoke in the background)

#include "platform/concurrency/LatestValue.hpp"
#include "schemas/Account.hpp"
#include "service/Client.hpp"
#include "service/SignIn.hpp"
#include "service/TokenSource.hpp"
#include "service/TokenStore.hpp"

#include <chrono>
#include <functional>
#include <memory>

namespace veltrin {

namespace platform {
class KeychainHealth;
}

class Credentials final : public TokenSource, public std::enable_shared_from_this<Credentials> {
public:
    // The time of day, in milliseconds since 1970; any thread.
    using Now = std::function<qint64()>;
    using Changes = platform::LatestValue<std::optional<Components::Schemas::Account>>;

    [[nodiscard]] static std::shared_ptr<Credentials> make(QUrl serverURL, std::shared_ptr<TokenStore> store,
        Retry retry, std::shared_ptr<platform::http::Transport> transport, APILog log, Now now,
        platform::KeychainHealth* health = nullptr);

    // A new browser sign-in attempt for the service.
    [[nodiscard]] SignIn begin() const;
    // Redeems the attempt's code; throws SignIn::Error or APIError
    // (`unauthenticated` when the service refuses the code). Nothing is stored
    // or published on failure.
    [[nodiscard]] QCoro::Task<Components::Schemas::Account> signIn(SignIn attempt, QUrl callback);
    // Forgets the tokens at once and revokes the old refresh token in the
    // background (best effort, not awaited).
    [[nodiscard]] QCoro::Task<> signOut();

    QCoro::Task<std::optional<QString>> token(std::stop_token stop = {}) override;
    QCoro::Task<std::optional<QString>> renew(QString refused, std::stop_token stop = {}) override;
    QCoro::Task<std::optional<QString>> tokenIfReady(std::stop_token stop = {}) override;

    [[nodiscard]] Changes& changes() { return m_changes; }

    // Seconds before its expiry from which an access token counts as stale.
    static constexpr qint64 leewaySeconds = 60;
    // How long a call that may go without a token waits for the store, and
    // after which a store call counts as waiting for the user.
    static constexpr std::chrono::seconds keyringPatience { 2 };

private:
    struct Access {
        QString token;
        qint64 expiry; // milliseconds since 1970
    };
    struct Renewal;

    Credentials(QUrl serverURL, std::shared_ptr<TokenStore> store, Retry retry,
        std::shared_ptr<platform::http::Transport> transport, APILog log, Now now, platform::KeychainHealth* health);

    QCoro::Task<Components::Schemas::Account> signInHere(SignIn attempt, QUrl callback);
    QCoro::Task<> signOutHere();
    QCoro::Task<std::optional<QString>> tokenHere();
    QCoro::Task<std::optional<QString>> tokenIfReadyHere();
    // The store's token, and writing it, on the store's queue.
    QCoro::Task<std::optional<QString>> stored();
    QCoro::Task<> store(std::optional<QString> refreshToken);
    // A store call under way: reported as waiting once it has taken `keyringPatience`.
    class StoreWait;
    QCoro::Task<std::optional<QString>> renewAfterHere(QString refused);
    QCoro::Task<std::optional<QString>> renewHere();
    QCoro::Task<std::optional<QString>> refresh(QString refreshToken, quint64 since);
    QCoro::Task<> describe(QString accessToken, quint64 since);
    QCoro::Task<std::optional<Components::Schemas::Tokens>> exchange(Components::Schemas::TokenRequest request);
    [[nodiscard]] Client describer(const QString& accessToken) const;
    QCoro::Task<> keep(Components::Schemas::Tokens tokens);
    QCoro::Task<> forget();

    Changes m_changes;
    std::shared_ptr<TokenStore> m_store;
    QUrl m_serverURL;
    Retry m_retry;
    std::shared_ptr<platform::http::Transport> m_transport;
    APILog m_log;
    Client m_client;
    Now m_now;
    platform::KeychainHealth* m_health;
    // Touched only on the holder's queue.
    std::optional<Access> m_access;
    std::shared_ptr<Renewal> m_renewal;
    quint64 m_generation = 0;
};

} // namespace veltrin
