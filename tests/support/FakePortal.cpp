/*
 * Serves a scripted portal over D-Bus from a thread of its own. Server, a virtual object, receives
 * messages in handleMessage(), looks up the handler registered for the interface and member, and
 * turns its result into a reply, an error or a Response signal. FakePortal's members share the
 * configuration, recorded calls, sessions and pending requests with Server through m_mutex, while
 * setting up and ending the bus connection goes through runThere(). Handlers are called with the
 * mutex released, so they can use members that lock it.
 */
#include "tests/support/FakePortal.hpp"

#include "platform/concurrency/HandOff.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace {

struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

} // namespace

// Must stand outside every namespace, as it specialises a Qt template; PortalShortcut is therefore
// declared outside veltrin::testing too.
Q_DECLARE_METATYPE(PortalShortcut)

namespace veltrin::testing {
namespace {

const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString introspectableInterface = QStringLiteral("org.freedesktop.DBus.Introspectable");

// ":1.42" → "1_42", as the portal names its objects after their caller.
QString senderPart(QString sender)
{
    if (sender.startsWith(u':'))
        sender.remove(0, 1);
    return sender.replace(u'.', u'_');
}

// The last a{sv} argument of a call: the options of every portal method.
QVariantMap optionsOf(const QVariantList& arguments)
{
    // Walks back from the last argument to the first map found. A received a{sv} may still be
    // marshalled in a QDBusArgument, so both forms are tried; the signature check keeps another
    // marshalled argument, such as a shortcut list a(sa{sv}), from being read as a map.
    for (auto it = arguments.crbegin(); it != arguments.crend(); ++it) {
        if (it->metaType() == QMetaType::fromType<QVariantMap>())
            return it->toMap();
        if (it->metaType() == QMetaType::fromType<QDBusArgument>()) {
            const auto argument = it->value<QDBusArgument>();
            if (argument.currentSignature() == QLatin1StringView("a{sv}")) {
                QVariantMap options;
                argument >> options;
                return options;
            }
        }
    }
    return {};
}

// Runs `work` on the thread of `context` and waits for it. Qt's blocking
// queued call orders the two threads by a lock the sanitizer cannot see, so
// both hand-offs are told to it: the post before the run, the run before
// the return.
template <class F> void runThere(QObject* context, F work)
{
    // Only the address matters: it names the hand-off to both calls. The caller must not be on the
    // thread of `context`, where a blocking queued call deadlocks, so a handler must not call
    // start(), or stop() on a running portal.
    int done = 0;
    QMetaObject::invokeMethod(context, platform::handOff([&] {
        work();
        platform::handOffRelease(&done);
    }),
        Qt::BlockingQueuedConnection);
    platform::handOffAcquire(&done);
}

} // namespace

const QString FakePortal::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString FakePortal::path = QStringLiteral("/org/freedesktop/portal/desktop");

// Lives on the portal's thread. m_mutex is not recursive, so connection() and properties(), which
// take it themselves, must be called without it held.
class FakePortal::Server final : public QDBusVirtualObject {
public:
    Server()
    {
        qDBusRegisterMetaType<PortalShortcut>();
        qDBusRegisterMetaType<QList<PortalShortcut>>();
    }

    // Configuration and records, under m_mutex.
    mutable std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::map<QString, uint> m_versions;
    // Keyed by interface and member; a pair present here hides the same pair in m_replying.
    std::map<std::pair<QString, QString>, Answering> m_answering;
    std::map<std::pair<QString, QString>, Replying> m_replying;
    QList<Call> m_calls;
    std::map<QString, QString> m_pending; // request path → caller
    std::set<QString> m_sessions;
    QString m_failure;
    // Empty while the portal is not running: start() sets it only on success and stop() takes it
    // out.
    QString m_connectionName;
    QString m_unique;
    int m_tokens = 0;

    QString introspect(const QString& objectPath) const override
    {
        // Request and session paths get an empty description; the portal's own object lists its
        // version properties but not its methods.
        if (objectPath != FakePortal::path)
            return {};
        const std::lock_guard lock(m_mutex);
        QString xml;
        for (const auto& [name, version] : m_versions) {
            xml += QStringLiteral("<interface name=\"%1\"><property name=\"version\" type=\"u\" "
                                  "access=\"read\"/></interface>")
                       .arg(name);
        }
        return xml;
    }

    // Also receives calls to paths below the portal's object, since start() registers it with
    // SubPath. Returning true tells Qt the message is dealt with; returning false leaves Qt to
    // answer with an error.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        const QString interface = message.interface();
        const QString member = message.member();
        const QString objectPath = message.path();
        if (interface == propertiesInterface && objectPath == FakePortal::path)
            return properties(message, connection);
        // Dropping the entry makes a later respond() for this handle return false. Unlike
        // Session.Close, this call is not recorded, and it is answered even when nothing was
        // pending.
        if (interface == requestInterface && member == QLatin1StringView("Close")) {
            const std::lock_guard lock(m_mutex);
            m_pending.erase(objectPath);
            connection.send(message.createReply());
            return true;
        }
        // Recorded with the session's path as its argument, so a test waiting for "Close" can see
        // which session ended.
        if (interface == sessionInterface && member == QLatin1StringView("Close")) {
            {
                const std::lock_guard lock(m_mutex);
                m_sessions.erase(objectPath);
                m_calls.push_back({ interface, member, message.service(), { objectPath }, {} });
            }
            m_arrived.notify_all();
            connection.send(message.createReply());
            return true;
        }
        if (objectPath != FakePortal::path)
            return false;

        Answering answering;
        Replying replying;
        Call call { interface, member, message.service(), message.arguments(), {} };
        QVariantMap options = optionsOf(call.arguments);
        QString sessionPath;
        {
            const std::lock_guard lock(m_mutex);
            if (!m_versions.contains(interface)) {
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownInterface"),
                    QStringLiteral("No such interface \"%1\"").arg(interface)));
                return true;
            }
            // Copied, so a test that replaces the handler meanwhile does not disturb the one about
            // to run.
            if (const auto it = m_answering.find({ interface, member }); it != m_answering.end())
                answering = it->second;
            else if (const auto found = m_replying.find({ interface, member }); found != m_replying.end())
                replying = found->second;
            if (answering) {
                // Caller ":1.42" with handle_token "t1" gets .../request/1_42/t1; without a token,
                // the first one made up gives .../request/1_42/fake1. The handle is set before the
                // call is recorded, so recorded calls carry it.
                QString token = options.value(QStringLiteral("handle_token")).toString();
                if (token.isEmpty())
                    token = QStringLiteral("fake%1").arg(++m_tokens);
                call.request = FakePortal::path + QStringLiteral("/request/") + senderPart(call.sender) + u'/' + token;
                if (const QString sessionToken = options.value(QStringLiteral("session_handle_token")).toString();
                    !sessionToken.isEmpty())
                    sessionPath = FakePortal::path + QStringLiteral("/session/") + senderPart(call.sender) + u'/'
                        + sessionToken;
            }
            m_calls.push_back(call);
            // A plain method has neither path, and an empty string is never put into either
            // container, so it passes this check. A refused call stays recorded, but its handler
            // does not run.
            if (m_pending.contains(call.request) || m_sessions.contains(sessionPath)) {
                m_arrived.notify_all();
                connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.Failed"),
                    QStringLiteral("The handle %1 is in use")
                        .arg(m_sessions.contains(sessionPath) ? sessionPath : call.request)));
                return true;
            }
        }
        // Waiters wake before the handler runs: waitForCall() tells that a call arrived, not that
        // it has been answered.
        m_arrived.notify_all();

        if (replying) {
            Reply reply = replying(call);
            // Still returns true, or Qt would send an error in place of the missing reply.
            if (reply.silent)
                return true;
            if (!reply.error.isEmpty()) {
                connection.send(message.createErrorReply(reply.error, reply.message));
                return true;
            }
            QDBusMessage answer = message.createReply();
            answer.setArguments(reply.values);
            connection.send(answer);
            return true;
        }
        if (!answering) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"),
                QStringLiteral("No such method \"%1\"").arg(member)));
            return true;
        }
        Answer answer = answering(call);
        {
            // Known before the caller has the handle, so it may answer at once.
            const std::lock_guard lock(m_mutex);
            // A cancelled or ended answer opens no session and gets no session_handle.
            if (!sessionPath.isEmpty() && answer.response == success) {
                m_sessions.insert(sessionPath);
                answer.results.insert(QStringLiteral("session_handle"), sessionPath);
            }
            if (answer.pending)
                m_pending.emplace(call.request, call.sender);
        }
        // Sent before the Response and on the same connection, which keeps the two in order for
        // the caller.
        connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(call.request))));
        if (!answer.pending)
            sendResponse(connection, call.request, answer);
        return true;
    }

    static void sendResponse(const QDBusConnection& connection, const QString& request, const Answer& answer)
    {
        QDBusMessage signal = QDBusMessage::createSignal(request, requestInterface, QStringLiteral("Response"));
        // A given list replaces both the code and the results, even when it is empty.
        if (answer.arguments)
            signal.setArguments(*answer.arguments);
        else
            signal << answer.response << answer.results;
        connection.send(signal);
    }

    // Answers reads of the version property. The call is recorded before any check, so refused
    // reads and attempts to write show up in calls() too.
    bool properties(const QDBusMessage& message, const QDBusConnection& connection)
    {
        const QVariantList arguments = message.arguments();
        const QString interface = arguments.value(0).toString();
        std::optional<uint> version;
        {
            const std::lock_guard lock(m_mutex);
            if (const auto it = m_versions.find(interface); it != m_versions.end())
                version = it->second;
            m_calls.push_back({ propertiesInterface, message.member(), message.service(), arguments, {} });
        }
        m_arrived.notify_all();
        if (!version) {
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"),
                QStringLiteral("No such interface \"%1\"").arg(interface)));
            return true;
        }
        if (message.member() == QLatin1StringView("Get")) {
            if (arguments.value(1).toString() != QLatin1StringView("version")) {
                connection.send(message.createErrorReply(
                    QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"), QStringLiteral("No such property")));
                return true;
            }
            // Get returns a variant: without the QDBusVariant wrapper the reply would have the
            // signature u instead of v.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(*version))));
            return true;
        }
        if (message.member() == QLatin1StringView("GetAll")) {
            connection.send(message.createReply(QVariantMap { { QStringLiteral("version"), *version } }));
            return true;
        }
        connection.send(message.createErrorReply(
            QStringLiteral("org.freedesktop.DBus.Error.PropertyReadOnly"), QStringLiteral("Read-only")));
        return true;
    }

    // Takes m_mutex, so respond() and closeSession() call it after their own locked block has
    // ended.
    [[nodiscard]] QDBusConnection connection() const
    {
        const std::lock_guard lock(m_mutex);
        return QDBusConnection(m_connectionName);
    }
};

FakePortal::FakePortal()
    : m_server(std::make_unique<Server>())
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("fake portal"));
    m_thread->start();
    // Works because the server has no parent; Qt does not move an object that has one. From here
    // on, the started thread's event loop runs what runThere() posts.
    m_server->moveToThread(m_thread.get());
}

FakePortal::~FakePortal()
{
    stop();
    // Back to this thread before the portal's thread ends, so it is deleted where it lives.
    runThere(
        m_server.get(), [server = m_server.get(), here = QThread::currentThread()] { server->moveToThread(here); });
    // A QThread must not be destroyed while it runs, so it is ended and waited for before the
    // members go.
    m_thread->quit();
    m_thread->wait();
}

// Offering an interface again replaces its version. Handlers may be registered before or after,
// but calls reach them only once the interface is offered.
void FakePortal::offer(const QString& interface, uint version)
{
    const std::lock_guard lock(m_server->m_mutex);
    m_server->m_versions[interface] = version;
}

void FakePortal::answer(const QString& interface, const QString& member, Answering answering)
{
    const std::lock_guard lock(m_server->m_mutex);
    m_server->m_answering[{ interface, member }] = std::move(answering);
}

FakePortal::Reply FakePortal::Reply::never()
{
    Reply reply;
    reply.silent = true;
    return reply;
}

FakePortal::Reply FakePortal::Reply::refused(QString error, QString message)
{
    Reply reply;
    reply.error = std::move(error);
    reply.message = std::move(message);
    return reply;
}

void FakePortal::reply(const QString& interface, const QString& member, Replying replying)
{
    const std::lock_guard lock(m_server->m_mutex);
    m_server->m_replying[{ interface, member }] = std::move(replying);
}

bool FakePortal::start()
{
    // Gives each start a new name, since connectToBus() hands back the existing connection when a
    // name is already in use.
    static std::atomic<int> connections = 0;
    const QString name = QStringLiteral("veltrin-fake-portal-%1").arg(++connections);
    bool started = false;
    // The object is registered from the portal's thread, where it lives.
    runThere(m_server.get(), [&] {
        // The object is registered before the name is taken, so a client that sees the name appear
        // finds the object there.
        QDBusConnection bus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
        QString failure;
        if (!bus.isConnected())
            failure = QStringLiteral("no session bus: ") + bus.lastError().message();
        else if (!bus.registerVirtualObject(FakePortal::path, m_server.get(), QDBusConnection::SubPath))
            failure = QStringLiteral("the portal's object cannot be registered");
        else if (!bus.registerService(FakePortal::service))
            failure = QStringLiteral("another owns ") + FakePortal::service;
        // An empty failure clears the reason left by an earlier attempt. A failed start leaves
        // m_connectionName as it was.
        const std::lock_guard lock(m_server->m_mutex);
        m_server->m_failure = failure;
        if (!failure.isEmpty()) {
            QDBusConnection::disconnectFromBus(name);
            return;
        }
        m_server->m_connectionName = name;
        m_server->m_unique = bus.baseService();
        started = true;
    });
    return started;
}

// Taking the name out under the lock lets a second stop(), such as the destructor's, return early.
// Sessions and pending requests go without a signal; recorded calls, versions and handlers stay
// for the next start().
void FakePortal::stop()
{
    QString name;
    {
        const std::lock_guard lock(m_server->m_mutex);
        name = std::exchange(m_server->m_connectionName, {});
        m_server->m_unique.clear();
        m_server->m_sessions.clear();
        m_server->m_pending.clear();
    }
    if (name.isEmpty())
        return;
    runThere(m_server.get(), [name] {
        QDBusConnection bus(name);
        bus.unregisterService(FakePortal::service);
        bus.unregisterObject(FakePortal::path, QDBusConnection::UnregisterTree);
        QDBusConnection::disconnectFromBus(name);
    });
}

QString FakePortal::failure() const
{
    const std::lock_guard lock(m_server->m_mutex);
    return m_server->m_failure;
}

bool FakePortal::isRunning() const
{
    const std::lock_guard lock(m_server->m_mutex);
    return !m_server->m_connectionName.isEmpty();
}

// Erasing the entry decides whether to answer: a second respond(), or one after Request.Close or
// stop(), finds nothing. The results are sent as given, with no session_handle added.
bool FakePortal::respond(const QString& request, const Answer& answer)
{
    {
        const std::lock_guard lock(m_server->m_mutex);
        if (m_server->m_pending.erase(request) == 0)
            return false;
    }
    Server::sendResponse(m_server->connection(), request, answer);
    return true;
}

void FakePortal::emitSignal(const QString& interface, const QString& member, const QVariantList& arguments)
{
    QDBusMessage signal = QDBusMessage::createSignal(FakePortal::path, interface, member);
    signal.setArguments(arguments);
    m_server->connection().send(signal);
}

// The path is erased before the signal goes out, so a client that reacts to Closed can use it
// again. The signal is sent even if no such session was open.
void FakePortal::closeSession(const QString& session)
{
    {
        const std::lock_guard lock(m_server->m_mutex);
        m_server->m_sessions.erase(session);
    }
    m_server->connection().send(QDBusMessage::createSignal(session, sessionInterface, QStringLiteral("Closed")));
}

QList<FakePortal::Call> FakePortal::calls() const
{
    const std::lock_guard lock(m_server->m_mutex);
    return m_server->m_calls;
}

QList<FakePortal::Call> FakePortal::calls(const QString& member) const
{
    const std::lock_guard lock(m_server->m_mutex);
    QList<Call> found;
    for (const Call& call : m_server->m_calls) {
        if (call.member == member)
            found.push_back(call);
    }
    return found;
}

QList<FakePortal::Call> FakePortal::waitForCall(const QString& member, int count, std::chrono::milliseconds within)
{
    std::unique_lock lock(m_server->m_mutex);
    // Tested before waiting and at each wake-up, so calls recorded earlier count. After a time-out
    // the result can hold fewer than `count` calls; it can also hold more.
    const auto counted = [&] {
        return std::count_if(m_server->m_calls.cbegin(), m_server->m_calls.cend(), [&](const Call& call) {
            return call.member == member;
        }) >= count;
    };
    m_server->m_arrived.wait_for(lock, within, counted);
    // calls() locks the same mutex, so this lock has to go first.
    lock.unlock();
    return calls(member);
}

QStringList FakePortal::sessions() const
{
    const std::lock_guard lock(m_server->m_mutex);
    // Sorted by path, as the set keeps them, not in the order of opening.
    return { m_server->m_sessions.cbegin(), m_server->m_sessions.cend() };
}

QString FakePortal::uniqueName() const
{
    const std::lock_guard lock(m_server->m_mutex);
    return m_server->m_unique;
}

QVariant FakePortal::shortcutList(const Shortcuts& shortcuts)
{
    QList<PortalShortcut> list;
    for (const auto& [id, properties] : shortcuts)
        list.push_back({ id, properties });
    return QVariant::fromValue(list);
}

FakePortal::Shortcuts FakePortal::shortcuts(const QVariant& argument)
{
    // A list from a received call is still a QDBusArgument, while one made by shortcutList() is
    // already typed. A variant of an unrelated type gives an empty list.
    QList<PortalShortcut> list;
    if (argument.metaType() == QMetaType::fromType<QDBusArgument>())
        argument.value<QDBusArgument>() >> list;
    else
        list = argument.value<QList<PortalShortcut>>();
    Shortcuts shortcuts;
    for (const PortalShortcut& shortcut : list)
        shortcuts.push_back({ shortcut.id, shortcut.properties });
    return shortcuts;
}

} // namespace veltrin::testing
