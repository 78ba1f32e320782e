/*
 * Turns QtKeychain's asynchronous jobs into blocking calls. A public method refuses an empty
 * service, then ask() posts the work to the single JobThread and waits on a future; there lookUp,
 * store or erase starts the jobs, and their finished signal fulfils the promise. settle() then
 * maps the outcome to a status and reports it to KeychainHealth, which decides whether a failure
 * is logged.
 */
#include "platform/keychain/SecretServiceKeychain.hpp"

#include "platform/core/Log.hpp"

#include <QObject>
#include <QThread>
#include <qt6keychain/keychain.h>

#include <functional>
#include <future>
#include <optional>

namespace veltrin::platform {
namespace {

const Log& keychainLog()
{
    static const Log log(QStringLiteral("keychain"));
    return log;
}

struct JobResult {
    // Starts as an error, so a result nobody filled in cannot pass for a success.
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data; // a successful read's bytes, else empty
};

// Called exactly once per call, on the job thread.
using Reply = std::function<void(JobResult)>;
// Starts a call's jobs on the job thread; `parent` owns them.
using Call = std::function<void(QObject& parent, Reply reply)>;

// The one thread every QtKeychain job of the process runs on (see the header).
class JobThread {
public:
    static JobThread& instance()
    {
        // Built by the first call that posts work, so a program that never asks the keychain
        // starts no thread.
        static JobThread thread;
        return thread;
    }

    void post(Call call, Reply reply)
    {
        // The context object lives on the job thread, so its event loop runs the call there, after
        // the calls posted before it.
        QMetaObject::invokeMethod(
            &m_jobParent, [this, call = std::move(call), reply = std::move(reply)] { call(m_jobParent, reply); },
            Qt::QueuedConnection);
    }

private:
    JobThread()
    {
        m_thread.setObjectName(QStringLiteral("keychain"));
        // Jobs are created on the job thread as children of this object, and Qt requires a child
        // to live on its parent's thread.
        m_jobParent.moveToThread(&m_thread);
        m_thread.start();
    }

    ~JobThread()
    {
        m_thread.quit();
        // Waits for the thread to end before the members go: destroying a running QThread aborts
        // the program. m_jobParent is destroyed first, with any jobs it still owns, then m_thread.
        m_thread.wait();
    }

    QThread m_thread;
    QObject m_jobParent; // lives on m_thread
};

// Runs `job` for `account`; `finished` sees it on the job thread before the job
// deletes itself.
void start(QKeychain::Job* job, const QString& account, std::function<void(QKeychain::Job&)> finished)
{
    job->setKey(account);
    job->setInsecureFallback(false);
    // Connected before start(), so a job that finishes at once is not missed. The job is also the
    // context object, which ties the connection to its lifetime.
    QObject::connect(job, &QKeychain::Job::finished, job,
        [finished = std::move(finished)](QKeychain::Job* done) { finished(*done); });
    job->start();
}

void lookUp(QObject& parent, const QString& service, const QString& account, Reply reply)
{
    auto* job = new QKeychain::ReadPasswordJob(service, &parent);
    start(job, account, [job, reply = std::move(reply)](QKeychain::Job&) {
        // The captured pointer has the read job's own type; binaryData() is not part of the base
        // class that the callback receives.
        const bool found = job->error() == QKeychain::NoError;
        reply({ job->error(), job->errorString(), found ? job->binaryData() : QByteArray() });
    });
}

void store(QObject& parent, const QString& service, const QString& account, const QByteArray& data, Reply reply)
{
    auto* job = new QKeychain::WritePasswordJob(service, &parent);
    job->setBinaryData(data);
    start(job, account, [reply = std::move(reply)](QKeychain::Job& done) {
        reply({ done.error(), done.errorString(), {} });
    });
}

void erase(QObject& parent, const QString& service, const QString& account, Reply reply)
{
    // A missing item ends here with EntryNotFound, which settle() turns into notFound. Only a
    // successful lookup goes on to the delete job, whose own result then becomes the answer.
    lookUp(parent, service, account, [&parent, service, account, reply = std::move(reply)](JobResult found) {
        if (found.error != QKeychain::NoError) {
            reply({ found.error, found.errorString, {} });
            return;
        }
        auto* job = new QKeychain::DeletePasswordJob(service, &parent);
        start(job, account, [reply](QKeychain::Job& done) { reply({ done.error(), done.errorString(), {} }); });
    });
}

// Runs `call` on the job thread and waits for its reply without an event loop;
// nothing when no reply came within `timeout`.
std::optional<JobResult> ask(Call call, std::chrono::milliseconds timeout)
{
    // Shared with the reply because the job may finish after this function has timed out and
    // returned; the promise must still exist then. Sharing it also keeps the lambda copyable, as
    // std::function requires.
    auto answer = std::make_shared<std::promise<JobResult>>();
    std::future<JobResult> reply = answer->get_future();
    JobThread::instance().post(std::move(call), [answer](JobResult result) { answer->set_value(std::move(result)); });
    // The time spent queued behind earlier jobs counts towards the timeout too.
    if (reply.wait_for(timeout) != std::future_status::ready)
        return std::nullopt;
    return reply.get();
}

// Maps what a call got to its status and tells `health`; a failure is logged
// only when it is news.
KeychainStatus settle(const std::optional<JobResult>& result, const QString& action, const QString& service,
    std::chrono::milliseconds timeout, KeychainHealth& health)
{
    QString failure;
    if (!result) {
        failure = QStringLiteral("%1 the item of service %2 got no answer within %3 ms")
                      .arg(action, service)
                      .arg(timeout.count());
    } else if (result->error == QKeychain::NoError || result->error == QKeychain::EntryNotFound) {
        // A missing item is still an answer, so it ends a failing state just as a success does.
        health.answered();
        return result->error == QKeychain::NoError ? KeychainStatus::ok : KeychainStatus::notFound;
    } else {
        failure = QStringLiteral("%1 the item of service %2 failed: %3 (QtKeychain error %4)")
                      .arg(action, service, result->errorString)
                      .arg(int(result->error));
    }
    // True only for the first failure since the last answer, so a run of failing calls leaves one
    // line in the log.
    if (health.failed(failure))
        keychainLog().error(failure + QStringLiteral("; further failures are not logged until it answers again"));
    return KeychainStatus::failed;
}

bool refusedEmpty(const QString& service, const QString& action)
{
    if (!service.isEmpty())
        return false;
    // Logged at each such call and not reported to the health, since the keychain was not asked.
    keychainLog().error(QStringLiteral("%1 an item without a service was refused").arg(action));
    return true;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(std::chrono::milliseconds answerTimeout, KeychainHealth& health)
    : m_answerTimeout(answerTimeout)
    , m_health(health)
{
}

KeychainRead SecretServiceKeychain::read(const QString& service, const QString& account)
{
    const QString action = QStringLiteral("reading");
    if (refusedEmpty(service, action))
        return { KeychainStatus::failed, {} };
    // Captures copies of the names, since after a timeout the job can outlive the caller's
    // strings.
    auto result = ask(
        [service, account](QObject& parent, Reply reply) { lookUp(parent, service, account, reply); }, m_answerTimeout);
    const KeychainStatus status = settle(result, action, service, m_answerTimeout, m_health);
    // The status is ok only when a result is present, so the dereference is valid; otherwise the
    // data are empty.
    return { status, status == KeychainStatus::ok ? std::move(result->data) : QByteArray() };
}

KeychainStatus SecretServiceKeychain::write(const QString& service, const QString& account, const QByteArray& data)
{
    const QString action = QStringLiteral("writing");
    if (refusedEmpty(service, action))
        return KeychainStatus::failed;
    const auto result
        = ask([service, account, data](QObject& parent, Reply reply) { store(parent, service, account, data, reply); },
            m_answerTimeout);
    return settle(result, action, service, m_answerTimeout, m_health);
}

KeychainStatus SecretServiceKeychain::remove(const QString& service, const QString& account)
{
    const QString action = QStringLiteral("removing");
    if (refusedEmpty(service, action))
        return KeychainStatus::failed;
    const auto result = ask(
        [service, account](QObject& parent, Reply reply) { erase(parent, service, account, reply); }, m_answerTimeout);
    return settle(result, action, service, m_answerTimeout, m_health);
}

} // namespace veltrin::platform
