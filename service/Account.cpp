/*
 * Holds who is signed in and runs the sign-in, the sign-out and the calls that use a stored
 * invitation code or attribution token. Account changes meet in change(), fed by the credentials'
 * stream, signIn() and signOut(); it updates telemetry and the stored copy and starts the
 * follow-up calls. signIn() suspends in returned() until answer() resumes it, with the callback
 * from received() or an error from the patience timer. Calls to the service are guarded by one
 * flag each and, after waiting, check that this object still exists and that the stored text is
 * still the one they sent.
 */
#include "service/Account.hpp"

#include "platform/concurrency/Cancellation.hpp"
#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/concurrency/MainQueue.hpp"
#include "platform/core/Defaults.hpp"
#include "platform/json/Reader.hpp"
#include "platform/json/Writer.hpp"
#include "platform/keychain/KeychainHealth.hpp"

#include <QPointer>

namespace veltrin {
namespace {

namespace Schemas = Components::Schemas;
namespace json = platform::json;

const QString accountKey = QStringLiteral("account");
const QString invitationKey = QStringLiteral("invitation");
const QString attributionKey = QStringLiteral("attribution");

// The wait for the callback ended without one.
struct SignInCancelled : std::exception {
    [[nodiscard]] const char* what() const noexcept override { return "no sign-in callback arrived"; }
};

// A refusal for good: every 4xx the service sends except 408 and 429 (a 401
// arrives as unauthenticated and is kept).
bool isFinalRefusal(const APIError& error)
{
    return error.kind() == APIError::Case::rejected && !APIError::transient().contains(error.status());
}

std::optional<QString> userIdOf(const std::optional<Schemas::Account>& account)
{
    return account ? std::optional(account->userId) : std::nullopt;
}

} // namespace

QString Account::failureText()
{
    return QStringLiteral("Sign-in didn\u2019t finish. Try again.");
}

QString Account::keychainFailureText()
{
    return QStringLiteral(
        "Veltrin can\u2019t reach the desktop keyring, so it can\u2019t keep you signed in after it quits.");
}

QString Account::keychainWaitingText()
{
    return QStringLiteral("The desktop keyring is waiting for its password. Dictation works meanwhile.");
}

QString Account::unopenedText()
{
    return QStringLiteral("Veltrin couldn\u2019t open a web browser. To sign in, open this link in one.");
}

// A failure of the sign-in hides the keyring's state, and a failing keyring comes before a waiting
// one. Only m_failure is stored; the keyring texts are worked out at each call.
std::optional<QString> Account::failure() const
{
    if (m_failure)
        return m_failure;
    if (m_services.keychain && m_services.keychain->isFailing())
        return keychainFailureText();
    if (m_services.keychain && m_services.keychain->isWaiting())
        return keychainWaitingText();
    return std::nullopt;
}

Account::Account(Services services, TelemetrySink& telemetry, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_telemetry(telemetry)
{
    // Shows the person saved by the last change() until the credentials report one. m_person is
    // set directly, as nothing can be connected to personChanged yet.
    if (const auto stored = m_services.defaults->data(accountKey)) {
        try {
            m_person = Schemas::Account::decode(json::parse(*stored));
        } catch (const std::exception&) {
            // A stored copy that no longer reads shows nobody until the next change overwrites it.
        }
    }
    if (m_services.keychain) {
        for (const auto change :
            { &platform::KeychainHealth::failingChanged, &platform::KeychainHealth::waitingChanged })
            connect(m_services.keychain, change, this, [this] {
                // While m_failure is set it is the text on show, so a change of the keyring alters
                // nothing visible.
                if (!m_failure)
                    emit failureChanged();
            });
    }
    m_follower = platform::spawn(platform::MainQueue::shared(),
        [self = QPointer<Account>(this), credentials = m_services.credentials](std::stop_token stop) -> QCoro::Task<> {
            for (;;) {
                auto next = credentials->changes().next(stop);
                const auto value = co_await std::move(next);
                // The loop ends when the stream yields nothing more or this object is gone; the
                // QPointer has to be tested after each wait, before the object is used.
                if (!value || !self)
                    co_return;
                self->change(*value);
            }
        });
}

Account::~Account()
{
    m_follower.cancel();
    m_patience.cancel();
}

std::optional<QString> Account::text(const QString& key) const
{
    return m_services.defaults->string(key);
}

void Account::removeIfUnchanged(const QString& key, const QString& sent)
{
    // A text stored while the call was under way stays: if "A" was sent and "B" has replaced it,
    // "B" is kept for its own call.
    if (text(key) == sent)
        m_services.defaults->remove(key);
}

void Account::setPerson(std::optional<Schemas::Account> person)
{
    if (m_person == person)
        return;
    m_person = std::move(person);
    emit personChanged();
}

void Account::setInviter(std::optional<Schemas::Inviter> inviter)
{
    if (m_inviter == inviter)
        return;
    m_inviter = std::move(inviter);
    emit inviterChanged();
}

void Account::setSigningIn(bool signingIn)
{
    if (m_signingIn == signingIn)
        return;
    m_signingIn = signingIn;
    emit signingInChanged();
}

void Account::setFailure(std::optional<QString> failure)
{
    if (m_failure == failure)
        return;
    // Compares the text on show before and after, not m_failure. Clearing m_failure while the
    // keyring is failing swaps one text for another and emits; setting it to the text already
    // shown emits nothing.
    const std::optional<QString> shown = this->failure();
    m_failure = std::move(failure);
    if (this->failure() != shown)
        emit failureChanged();
}

void Account::setLink(QString link)
{
    if (m_link == link)
        return;
    m_link = std::move(link);
    emit linkChanged();
}

// Can run more than once for the same account, as it has several callers. Setters then find
// nothing changed, and the flags in the follow-up calls keep a second one from running alongside
// the first.
void Account::change(const std::optional<Schemas::Account>& account)
{
    m_telemetry.identify(userIdOf(account));
    // Has to come before setPerson(), which overwrites the old id. New details for the same user
    // keep the voice; signing in, signing out or switching users forgets it.
    if (userIdOf(m_person) != userIdOf(account))
        m_services.forgetVoice();
    if (!account) {
        setPerson(std::nullopt);
        m_services.defaults->remove(accountKey);
        return;
    }
    setPerson(account);
    // The inviter is for somebody not signed in; loadInviter() likewise returns at once when there
    // is a person.
    setInviter(std::nullopt);
    m_services.defaults->set(accountKey, json::write(account->encode()));
    // Codes and tokens kept after an earlier failed call are tried again here, at each change that
    // brings an account.
    if (text(invitationKey)) {
        platform::spawn(
            platform::MainQueue::shared(), [self = QPointer<Account>(this)](std::stop_token) -> QCoro::Task<> {
                if (self)
                    co_await self->acceptInvitation();
            });
    }
    if (text(attributionKey)) {
        platform::spawn(
            platform::MainQueue::shared(), [self = QPointer<Account>(this)](std::stop_token) -> QCoro::Task<> {
                if (self)
                    co_await self->linkAttribution();
            });
    }
}

QCoro::Task<> Account::signIn()
{
    if (m_signingIn)
        co_return;
    setSigningIn(true);
    setFailure(std::nullopt);
    // Read before the first wait and before change(), which starts acceptInvitation(); that call
    // removes the code once it is accepted, and the telemetry below would then miss it.
    const bool invited = text(invitationKey).has_value();

    std::exception_ptr error;
    std::optional<Schemas::Account> account;
    try {
        // The same attempt supplies the address to open and is later redeemed with the callback,
        // so it has to outlive the wait.
        const SignIn attempt = m_services.credentials->begin();
        auto waiting = returned(attempt.url);
        const QUrl callback = co_await std::move(waiting);
        auto redeeming = m_services.credentials->signIn(attempt, callback);
        account = co_await std::move(redeeming);
    } catch (...) {
        error = std::current_exception();
    }
    // A link is set only when the browser could not be opened. This has to be read before
    // setLink() empties it.
    const bool unopened = !m_link.isEmpty();
    setLink({});
    // Takes back the request to open the link by hand, since the link is gone; failed() may set
    // another text afterwards.
    if (unopened)
        setFailure(std::nullopt);

    if (account) {
        change(account);
        m_telemetry.event(QStringLiteral("sign_in_completed"), { { QStringLiteral("invited"), invited } });
        m_telemetry.set({ { QStringLiteral("invited"), TelemetrySink::Value(invited) } });
    } else {
        failed(error, unopened);
    }
    setSigningIn(false);
}

// Logs a reason for each outcome and decides whether the user sees a text. Declining shows none,
// nor does a wait that ran out after the browser opened; the rest end at the general failure text.
// Only an APIError is also passed to report.
void Account::failed(std::exception_ptr error, bool unopened)
{
    const auto logFailure = [this](const char* reason) {
        m_telemetry.log(
            TelemetrySink::Level::warning, QStringLiteral("sign-in failed"), { { QStringLiteral("reason"), reason } });
    };
    try {
        std::rethrow_exception(error);
    } catch (const SignInCancelled&) {
        logFailure("cancelled");
        // Nothing came back from a link the user had to open by hand.
        if (unopened)
            setFailure(failureText());
        return;
    } catch (const SignIn::Error& failure) {
        if (failure.failure() == SignIn::Failure::declined) {
            logFailure("cancelled");
            return;
        }
        logFailure("rejected");
    } catch (const APIError& apiError) {
        // Only "unreachable" and "timed out" count as network trouble; a 503, for one, is logged
        // as "rejected".
        const bool network
            = apiError.kind() == APIError::Case::unreachable || apiError.kind() == APIError::Case::timedOut;
        logFailure(network ? "network" : "rejected");
        m_services.report(apiError);
    } catch (...) {
        logFailure("rejected");
    }
    setFailure(failureText());
}

// Starts the timer, registers the wait, then opens the browser. The wait has to be registered
// before the opening task runs, because that task takes an empty m_awaiting to mean the callback
// has already come.
QCoro::Task<QUrl> Account::returned(QUrl authorize)
{
    m_patience = platform::spawn(
        platform::MainQueue::shared(), [self = QPointer<Account>(this)](std::stop_token stop) -> QCoro::Task<> {
            auto nap = platform::ContinuousClock::shared().sleep(patienceLimit, stop);
            co_await std::move(nap);
            // Only the timer that ran out answers: a cancelled one was
            // cancelled by the answer that already took the wait.
            if (self)
                self->answer(std::make_exception_ptr(SignInCancelled()));
        });
    platform::Continuation<QUrl> waiting;
    // Both copies stand for one wait: answer() resumes this one, and the local one is awaited
    // below.
    m_awaiting = waiting;
    m_opening = authorize;
    // The browser's answer comes while the callback is awaited: a link the
    // desktop cannot open is shown to be opened by hand.
    platform::spawn(platform::MainQueue::shared(),
        [self = QPointer<Account>(this), open = m_services.openURL, authorize](std::stop_token) -> QCoro::Task<> {
            auto opening = open(authorize);
            const bool opened = co_await std::move(opening);
            // A late result from the browser is dropped when the callback came first or when a
            // newer attempt waits with another address. Otherwise the old link would appear after
            // its sign-in had ended.
            if (opened || !self || !self->m_awaiting || self->m_opening != authorize)
                co_return;
            self->setLink(authorize.toString(QUrl::FullyEncoded));
            self->setFailure(unopenedText());
        });
    co_return co_await waiting;
}

void Account::received(const QUrl& url)
{
    // URL schemes ignore letter case. A URL of another scheme leaves the wait and its timer
    // running.
    if (url.scheme().compare(m_services.urlScheme, Qt::CaseInsensitive) != 0)
        return;
    answer(url);
}

void Account::answer(Answer answer)
{
    // The timer is stopped even when nobody is waiting, and a callback without a sign-in is then
    // ignored.
    m_patience.cancel();
    m_patience = {};
    if (!m_awaiting)
        return;
    // The wait is taken out and m_awaiting emptied before resuming, because the resumed code may
    // run at once and start another wait, which a later reset would erase. It also keeps a second
    // answer from resuming the same wait twice.
    platform::Continuation<QUrl> waiting = *m_awaiting;
    m_awaiting.reset();
    if (const QUrl* url = std::get_if<QUrl>(&answer))
        waiting.resume(*url);
    else
        waiting.fail(std::get<std::exception_ptr>(answer));
}

void Account::signOut()
{
    m_telemetry.event(QStringLiteral("signed_out"), {});
    // The person disappears here at once, without waiting for the credentials. The task below
    // captures the credentials and not this object, so it doesn't need the account to stay alive.
    change(std::nullopt);
    platform::spawn(
        platform::MainQueue::shared(), [credentials = m_services.credentials](std::stop_token) -> QCoro::Task<> {
            auto out = credentials->signOut();
            co_await std::move(out);
        });
}

QCoro::Task<> Account::loadInviter()
{
    if (m_person || m_loadingInviter)
        co_return;
    const std::optional<QString> code = text(invitationKey);
    if (!code)
        co_return;
    // Already loaded for this code. After setInviter(nullopt) the code alone still matches, so
    // both are tested and the inviter is loaded again.
    if (m_inviter && m_inviterCode == code)
        co_return;
    // An inviter belonging to another code is hidden before the call, so it isn't shown while the
    // new one loads or if that fails.
    if (m_inviterCode != code)
        setInviter(std::nullopt);
    m_loadingInviter = true;

    const QPointer<Account> self(this);
    std::optional<Operations::InvitesInviter::Output> output;
    std::exception_ptr error;
    try {
        Operations::InvitesInviter::Input input { { *code } };
        auto call = m_services.client.invitesInviter(std::move(input));
        output.emplace(co_await std::move(call));
    } catch (...) {
        error = std::current_exception();
    }
    // The object may have been destroyed during the wait; no member may be touched before this
    // test.
    if (!self)
        co_return;
    if (error) {
        m_services.report(APIError::from(error));
    } else if (!m_person && text(invitationKey) == code) {
        if (const auto* ok = std::get_if<Operations::InvitesInviter::Ok>(&output->value)) {
            setInviter(ok->body.json);
            m_inviterCode = code;
        }
    }
    // Has to be cleared before the restart below, which would otherwise return at once.
    m_loadingInviter = false;
    // If the code went from "A" to "B" during the call, "B" is loaded now, since a call made for
    // it meanwhile was turned away by the flag. If the code was removed, the new run ends without
    // a request.
    if (text(invitationKey) != code) {
        platform::spawn(platform::MainQueue::shared(), [self](std::stop_token) -> QCoro::Task<> {
            if (self)
                co_await self->loadInviter();
        });
    }
}

QCoro::Task<> Account::acceptInvitation()
{
    if (m_accepting)
        co_return;
    const std::optional<QString> code = text(invitationKey);
    if (!code)
        co_return;
    // Nothing is awaited between the test of the flag and this line, so two runs on the main queue
    // can't both get past it.
    m_accepting = true;

    const QPointer<Account> self(this);
    std::exception_ptr error;
    try {
        Operations::InvitesAccept::Input input { { Schemas::InviteAcceptRequest { *code } } };
        auto call = m_services.client.invitesAccept(std::move(input));
        const auto output = co_await std::move(call);
        (void)output.noContent();
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (!error) {
        removeIfUnchanged(invitationKey, *code);
    } else {
        const APIError failure = APIError::from(error);
        m_services.report(failure);
        // Refusals such as 404 drop the code, as repeating them would not help. After a timeout, a
        // 401 or a 5xx it stays for the next change().
        if (isFinalRefusal(failure))
            removeIfUnchanged(invitationKey, *code);
    }
    m_accepting = false;
}

QCoro::Task<> Account::linkAttribution()
{
    if (m_linkingAttribution || !m_person)
        co_return;
    // Copied before the wait, because m_person may be somebody else, or nobody, when the answer
    // comes.
    const QString userId = m_person->userId;
    const std::optional<QString> token = text(attributionKey);
    if (!token)
        co_return;
    m_linkingAttribution = true;

    const QPointer<Account> self(this);
    std::optional<Schemas::AttributionResponse> linked;
    std::exception_ptr error;
    try {
        Operations::AttributionUpsert::Input input { {}, { Schemas::AttributionRequest { *token, std::nullopt } } };
        auto call = m_services.client.attributionUpsert(std::move(input));
        const auto output = co_await std::move(call);
        linked = output.ok().body.json;
    } catch (...) {
        error = std::current_exception();
    }
    if (!self)
        co_return;
    if (!error) {
        // The token is used up only if the service linked it to the user who was signed in at the
        // start. Otherwise it stays stored and the next change() with an account sends it again.
        // Without an error, linked has a value.
        if (linked->userId == userId)
            removeIfUnchanged(attributionKey, *token);
    } else {
        const APIError failure = APIError::from(error);
        m_services.report(failure);
        if (isFinalRefusal(failure))
            removeIfUnchanged(attributionKey, *token);
    }
    m_linkingAttribution = false;
}

} // namespace veltrin
