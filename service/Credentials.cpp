/*
 * Holds the session: an access token in memory, a refresh token in the store, and the stream that
 * publishes account changes. The entry methods hop to the holder's serial queue and run their
 * "Here" counterparts there, so the fields need no lock; store calls go to a second queue and may
 * block without holding up the first. Other work can run at a co_await, so a completed sign-in and
 * each forgetting raise m_generation, and a renewal begun under an older number drops its tokens.
 * Callers in need of a new token share one Renewal.
 */
#include "service/Credentials.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/Continuation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/RunOn.hpp"
#include "platform/concurrency/SerialQueue.hpp"
#include "platform/concurrency/TaskHandle.hpp"
#include "platform/keychain/KeychainHealth.hpp"
#include "service/APIError.hpp"

#include <vector>

namespace veltrin {
namespace {

namespace Schemas = Components::Schemas;

// The holders' worker. Kept for the whole process, so that a holder may be
// released by a task running on it.
platform::SerialQueue& holderQueue()
{
    static platform::SerialQueue* const queue = new platform::SerialQueue(QStringLiteral("service.credentials"));
    return *queue;
}

// Where the holders' store is read and written: the keychain may wait for
// the user, and only the calls that need it wait with it. Kept for the whole
// process, as the holders' queue.
platform::SerialQueue& storeQueue()
{
    // Being serial, this queue also orders the store calls: a read queued before a write still
    // sees the old value.
    static platform::SerialQueue* const queue = new platform::SerialQueue(QStringLiteral("service.keychain"));
    return *queue;
}

Schemas::TokenRequest grant(Schemas::TokenRequest::GrantTypePayload type)
{
    return { type, QString(SignIn::clientID) };
}

} // namespace

// The one renewal in flight and the callers waiting for it.
struct Credentials::Renewal {
    bool settled = false;
    std::optional<QString> token;
    std::exception_ptr error;
    std::vector<platform::Continuation<std::optional<QString>>> waiters;

    // Marks the renewal settled before waking anyone, so later callers take the result directly.
    // The list is emptied before the loop, so a woken caller cannot change it while it is being
    // walked.
    void settle()
    {
        settled = true;
        for (auto& waiter : std::exchange(waiters, {})) {
            if (error)
                waiter.fail(error);
            else
                waiter.resume(token);
        }
    }
};

// On the holder's queue, from a store call's start to its end: after
// `keyringPatience` the call counts as waiting for the user, until it ends.
class Credentials::StoreWait {
public:
    // A null `health` starts no timer, and the flag then stays false for the destructor.
    explicit StoreWait(platform::KeychainHealth* health)
        : m_waited(std::make_shared<bool>(false))
    {
        if (!health)
            return;
        // The timer's task shares the flag instead of pointing at this object, which may be gone
        // before the task is. Flag and beganWaiting() go together, so each announced wait gets its
        // endedWaiting().
        m_timer = platform::spawn(holderQueue(), [health, waited = m_waited](std::stop_token stop) -> QCoro::Task<> {
            co_await platform::ContinuousClock::shared().sleep(keyringPatience, stop);
            *waited = true;
            health->beganWaiting();
        });
        m_health = health;
    }
    ~StoreWait()
    {
        // A store call that ends within `keyringPatience` cancels the timer and is not announced.
        m_timer.cancel();
        if (*m_waited)
            m_health->endedWaiting();
    }
    StoreWait(const StoreWait&) = delete;
    StoreWait& operator=(const StoreWait&) = delete;

private:
    std::shared_ptr<bool> m_waited; // touched on the holder's queue only
    platform::TaskHandle m_timer;
    platform::KeychainHealth* m_health = nullptr;
};

// The methods call shared_from_this(), which needs a shared_ptr that owns the object, so holders
// are handed out in one from the start.
std::shared_ptr<Credentials> Credentials::make(QUrl serverURL, std::shared_ptr<TokenStore> store, Retry retry,
    std::shared_ptr<platform::http::Transport> transport, APILog log, Now now, platform::KeychainHealth* health)
{
    return std::shared_ptr<Credentials>(new Credentials(std::move(serverURL), std::move(store), std::move(retry),
        std::move(transport), std::move(log), std::move(now), health));
}

// m_client is built from the URL, retry, transport and log members, so these have to be declared
// before it. Its null credentials keep token requests from asking this holder for a token.
Credentials::Credentials(QUrl serverURL, std::shared_ptr<TokenStore> store, Retry retry,
    std::shared_ptr<platform::http::Transport> transport, APILog log, Now now, platform::KeychainHealth* health)
    : m_store(std::move(store))
    , m_serverURL(std::move(serverURL))
    , m_retry(std::move(retry))
    , m_transport(std::move(transport))
    , m_log(std::move(log))
    , m_client(m_serverURL, nullptr, m_retry, m_transport, m_log)
    , m_now(std::move(now))
    , m_health(health)
{
}

SignIn Credentials::begin() const
{
    return SignIn(m_serverURL);
}

// Signs with the token passed in, because during a sign-in the holder does not keep the new one
// yet.
Client Credentials::describer(const QString& accessToken) const
{
    return Client::signedWith(m_serverURL, accessToken, m_retry, m_transport, m_log);
}

QCoro::Task<Schemas::Account> Credentials::signIn(SignIn attempt, QUrl callback)
{
    // The body holds a shared_ptr to the holder, which keeps it alive until the work on the queue
    // is done.
    auto body = [self = shared_from_this(), attempt = std::move(attempt), callback = std::move(callback)] {
        return self->signInHere(attempt, callback);
    };
    co_return co_await platform::runOn(holderQueue(), std::move(body));
}

QCoro::Task<> Credentials::signOut()
{
    auto body = [self = shared_from_this()] { return self->signOutHere(); };
    co_await platform::runOn(holderQueue(), std::move(body));
}

// The stop token is not used: a renewal may serve several callers, so one of them giving up does
// not end it.
QCoro::Task<std::optional<QString>> Credentials::token(std::stop_token)
{
    auto body = [self = shared_from_this()] { return self->tokenHere(); };
    co_return co_await platform::runOn(holderQueue(), std::move(body));
}

QCoro::Task<std::optional<QString>> Credentials::tokenIfReady(std::stop_token)
{
    auto body = [self = shared_from_this()] { return self->tokenIfReadyHere(); };
    co_return co_await platform::runOn(holderQueue(), std::move(body));
}

QCoro::Task<std::optional<QString>> Credentials::renew(QString refused, std::stop_token)
{
    auto body = [self = shared_from_this(), refused = std::move(refused)] { return self->renewAfterHere(refused); };
    co_return co_await platform::runOn(holderQueue(), std::move(body));
}

QCoro::Task<Schemas::Account> Credentials::signInHere(SignIn attempt, QUrl callback)
{
    const QString code = attempt.code(callback);
    Schemas::TokenRequest request = grant(Schemas::TokenRequest::GrantTypePayload::authorizationCode);
    request.code = code;
    // Verifier and redirect address have to come from the attempt that opened the browser, since
    // the server checks both against the authorize request.
    request.codeVerifier = attempt.verifier;
    request.redirectUri = attempt.redirectURI;
    const std::optional<Schemas::Tokens> tokens = co_await exchange(std::move(request));
    if (!tokens)
        throw APIError::unauthenticated();

    // Nothing in the holder has changed yet, so a failed exchange or account lookup leaves an
    // earlier session as it was.
    std::optional<Schemas::Account> account;
    std::exception_ptr failure;
    try {
        const Client signedIn = describer(tokens->accessToken);
        auto call = signedIn.accountMe();
        const auto output = co_await std::move(call);
        account = output.ok().body.json;
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw APIError::from(failure);

    // From here the new session replaces the old one. The raised number makes a renewal in flight
    // drop its tokens instead of writing them over these, and the reset keeps new callers from
    // joining it.
    ++m_generation;
    m_renewal.reset();
    co_await keep(*tokens);
    m_changes.send(account);
    co_return *account;
}

QCoro::Task<> Credentials::signOutHere()
{
    // Read before the forgetting writes: the store's calls run in order.
    QCoro::Task<std::optional<QString>> reading = stored();
    // The read above is already queued, as a QCoro task starts when it is created.
    co_await forget();
    const std::optional<QString> old = co_await std::move(reading);
    // Without a stored token there is nothing to revoke, but the session has been cleared and the
    // change published by now.
    if (!old)
        co_return;
    Operations::IdentityRevoke::Input input { {},
        { Schemas::RevokeRequest {
            *old, Schemas::RevokeRequest::TokenTypeHintPayload::refreshToken, QString(SignIn::clientID) } } };
    // Runs on its own with a copy of the client, so the sign-out does not wait for the network.
    platform::spawn(holderQueue(), [client = m_client, input = std::move(input)](std::stop_token) -> QCoro::Task<> {
        try {
            auto call = client.identityRevoke(input);
            co_await std::move(call);
        } catch (...) {
            // Best effort: locally the token is gone already.
        }
    });
}

// Times are in milliseconds. A token valid for 3600 s is handed out until `leewaySeconds` before
// its end; from then on it counts as expired, so that it does not run out on its way to the
// service.
QCoro::Task<std::optional<QString>> Credentials::tokenHere()
{
    // A copy: QCoro 0.8's co_return moves from any non-const lvalue.
    if (m_access && m_access->expiry - m_now() > leewaySeconds * 1000)
        co_return std::optional<QString>(m_access->token);
    co_return co_await renewHere();
}

QCoro::Task<std::optional<QString>> Credentials::tokenIfReadyHere()
{
    if (m_access && m_access->expiry - m_now() > leewaySeconds * 1000)
        co_return std::optional<QString>(m_access->token);
    // The token as tokenHere() gets it, or none once `keyringPatience` has
    // passed; the first to come answers, and the other is dropped.
    struct Race {
        bool settled = false;
        platform::Continuation<std::optional<QString>> answer;
        platform::TaskHandle timer;
    };
    auto race = std::make_shared<Race>();
    race->timer = platform::spawn(holderQueue(), [race](std::stop_token stop) -> QCoro::Task<> {
        co_await platform::ContinuousClock::shared().sleep(keyringPatience, stop);
        // Whoever sets `settled` first answers; the continuation must not be resumed twice.
        if (!std::exchange(race->settled, true))
            race->answer.resume(std::nullopt);
    });
    platform::spawn(holderQueue(), [self = shared_from_this(), race](std::stop_token) -> QCoro::Task<> {
        std::optional<QString> token;
        std::exception_ptr error;
        try {
            // Goes on even after the timer has answered, so a late token is still kept in m_access
            // and the next call finds it.
            token = co_await self->tokenHere();
        } catch (...) {
            error = std::current_exception();
        }
        race->timer.cancel();
        if (std::exchange(race->settled, true))
            co_return;
        if (error)
            race->answer.fail(error);
        else
            race->answer.resume(token);
    });
    co_return co_await race->answer;
}

// `wait` lives in the coroutine's frame and so spans the whole store call, including its time in
// the queue.
QCoro::Task<std::optional<QString>> Credentials::stored()
{
    const StoreWait wait(m_health);
    auto body = [store = m_store] { return store->read(); };
    co_return co_await platform::runOn(storeQueue(), std::move(body));
}

QCoro::Task<> Credentials::store(std::optional<QString> refreshToken)
{
    const StoreWait wait(m_health);
    auto body = [store = m_store, refreshToken = std::move(refreshToken)] { store->write(refreshToken); };
    co_await platform::runOn(storeQueue(), std::move(body));
}

QCoro::Task<std::optional<QString>> Credentials::renewAfterHere(QString refused)
{
    // Suppose two calls were refused with token A. The first drops A and renews to B; the second,
    // arriving later, finds B in place and gets it without another renewal. If it arrives during
    // the renewal, m_access is empty and it joins in renewHere().
    if (m_access && m_access->token != refused)
        co_return std::optional<QString>(m_access->token);
    m_access.reset();
    co_return co_await renewHere();
}

QCoro::Task<std::optional<QString>> Credentials::renewHere()
{
    std::shared_ptr<Renewal> renewal = m_renewal;
    if (!renewal) {
        // Remembered so that the task can tell after each wait whether the session is still the
        // one it started for.
        const quint64 since = m_generation;
        renewal = std::make_shared<Renewal>();
        m_renewal = renewal;
        platform::spawn(holderQueue(), [self = shared_from_this(), renewal, since](std::stop_token) -> QCoro::Task<> {
            try {
                // With no refresh token stored, nothing is sent and the answer is none.
                const std::optional<QString> refreshToken = co_await self->stored();
                if (refreshToken && self->m_generation == since)
                    renewal->token = co_await self->refresh(*refreshToken, since);
                else if (self->m_generation != since && self->m_access)
                    renewal->token = self->m_access->token; // a sign-in came meanwhile
            } catch (...) {
                renewal->error = std::current_exception();
            }
            // After a sign-in or a forgetting the slot was already cleared and may hold a newer
            // renewal, which must stay.
            if (self->m_generation == since && self->m_renewal == renewal)
                self->m_renewal.reset();
            renewal->settle();
        });
    }
    // The task may already have finished by now; a waiter added after settle() would not be woken.
    if (renewal->settled) {
        if (renewal->error)
            std::rethrow_exception(renewal->error);
        co_return std::optional<QString>(renewal->token);
    }
    platform::Continuation<std::optional<QString>> answer;
    renewal->waiters.push_back(answer);
    co_return co_await answer;
}

// Trades the refresh token for new tokens. None means that the session was refused or replaced
// meanwhile; other failures throw and leave the stored token in place.
QCoro::Task<std::optional<QString>> Credentials::refresh(QString refreshToken, quint64 since)
{
    Schemas::TokenRequest request = grant(Schemas::TokenRequest::GrantTypePayload::refreshToken);
    request.refreshToken = std::move(refreshToken);
    const std::optional<Schemas::Tokens> tokens = co_await exchange(std::move(request));
    // If `since` is 4 and a sign-out has made the number 5, these tokens belong to a session that
    // is over and must not be stored.
    if (m_generation != since)
        co_return std::nullopt;
    if (!tokens) {
        // A refused refresh token ends the session: memory and store are cleared and "no account"
        // is published.
        co_await forget();
        co_return std::nullopt;
    }
    co_await keep(*tokens);
    // The account lookup runs apart, so callers get their token without waiting for it.
    platform::spawn(holderQueue(), [self = shared_from_this(), access = tokens->accessToken, since](std::stop_token) {
        return self->describe(access, since);
    });
    co_return tokens->accessToken;
}

QCoro::Task<> Credentials::describe(QString accessToken, quint64 since)
{
    std::optional<Schemas::Account> account;
    try {
        const Client signedIn = describer(accessToken);
        auto call = signedIn.accountMe();
        const auto output = co_await std::move(call);
        if (const auto* ok = std::get_if<Operations::AccountMe::Ok>(&output.value))
            account = ok->body.json;
    } catch (...) {
        // Dropped: the next renewal publishes the account again.
    }
    // An answer for a replaced session would publish the wrong account, so it is dropped.
    if (account && m_generation == since)
        m_changes.send(std::move(account));
}

// Gives tokens for a 200 and none for a 400 or 401, and throws for the rest. refresh() depends on
// the difference: none signs the user out, while a network failure or an undocumented status does
// not.
QCoro::Task<std::optional<Schemas::Tokens>> Credentials::exchange(Schemas::TokenRequest request)
{
    std::optional<Operations::IdentityToken::Output> output;
    std::exception_ptr failure;
    try {
        Operations::IdentityToken::Input input { {}, { std::move(request) } };
        auto call = m_client.identityToken(std::move(input));
        output.emplace(co_await std::move(call));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        throw APIError::from(failure);
    if (const auto* ok = std::get_if<Operations::IdentityToken::Ok>(&output->value))
        co_return ok->body.json;
    if (const auto* other = std::get_if<Operations::Undocumented>(&output->value))
        throw APIError::fromStatus(other->statusCode, std::nullopt);
    co_return std::nullopt;
}

QCoro::Task<> Credentials::keep(Schemas::Tokens tokens)
{
    // Turns the lifetime in seconds into a point in time: with `expiresIn` 3600 the expiry is now
    // plus 3600000 ms. Memory is set before the store call, so the token is usable while the
    // keychain still waits.
    m_access = Access { tokens.accessToken, m_now() + tokens.expiresIn * 1000 };
    co_await store(tokens.refreshToken);
}

QCoro::Task<> Credentials::forget()
{
    // Everything in memory goes before the first wait. A token() call that comes during the write
    // finds no access token, and its store read queues behind the write.
    ++m_generation;
    m_renewal.reset();
    m_access.reset();
    co_await store(std::nullopt);
    m_changes.send(std::nullopt);
}

} // namespace veltrin
