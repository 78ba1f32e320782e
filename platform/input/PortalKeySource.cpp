#include "platform/input/PortalKeySource.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Log.hpp"
#include "platform/input/KeyNames.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>

#include <chrono>
#include <map>

namespace veltrin::platform {
namespace {

const Log log(QStringLiteral("input"));

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");

// One entry of the portal's a(sa{sv}) shortcut lists.
struct ShortcutBinding {
    QString id;
    QVariantMap properties;
};

QDBusArgument& operator<<(QDBusArgument& argument, const ShortcutBinding& binding)
{
    argument.beginStructure();
    argument << binding.id << binding.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, ShortcutBinding& binding)
{
    argument.beginStructure();
    argument >> binding.id >> binding.properties;
    argument.endStructure();
    return argument;
}

double secondsNow()
{
    return std::chrono::duration<double>(ContinuousClock::shared().now()).count();
}

// Why a request failed: the call's error, else the response code's meaning.
QString refusal(uint response, const QVariantMap& results)
{
    if (results.contains(QStringLiteral("error")))
        return results.value(QStringLiteral("error")).toString();
    return response == 1 ? QStringLiteral("the request was dismissed") : QStringLiteral("the desktop refused it");
}

QString pathOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace
} // namespace veltrin::platform

Q_DECLARE_METATYPE(veltrin::platform::ShortcutBinding)

namespace veltrin::platform {

const QString PortalKeySource::shortcutId = QStringLiteral("dictate");

// The requests in flight: each waits for the Response signal on its own
// handle, subscribed before the call so the answer cannot come first.
class PortalRequests final : public QObject {
    Q_OBJECT

public:
    using Answered = std::function<void(uint response, const QVariantMap& results)>;

    explicit PortalRequests(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
    }

    // Calls a method whose options are its last argument and answers once.
    void call(const QString& member, QVariantList arguments, QVariantMap options, Answered answered)
    {
        const QString token = QStringLiteral("veltrin%1").arg(++m_tokens);
        options.insert(QStringLiteral("handle_token"), token);
        QString sender = m_bus.baseService().mid(1);
        sender.replace(u'.', u'_');
        const QString expected = portalPath + QStringLiteral("/request/") + sender + u'/' + token;
        listen(expected, answered);
        arguments.push_back(options);
        QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, member);
        message.setArguments(arguments);
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected, answered] {
            watcher->deleteLater();
            const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
            if (reply.isError()) {
                forget(expected);
                answered(2, { { QStringLiteral("error"), reply.error().message() } });
                return;
            }
            // An older portal names the handle its own way.
            if (const QString handle = reply.value().path(); handle != expected && m_waiting.contains(expected)) {
                forget(expected);
                listen(handle, answered);
            }
        });
    }

    void forgetAll()
    {
        for (const auto& [path, answered] : m_waiting)
            unlisten(path);
        m_waiting.clear();
    }

private:
    void listen(const QString& path, const Answered& answered)
    {
        m_waiting[path] = answered;
        m_bus.connect(
            portalService, path, requestInterface, QStringLiteral("Response"), this, SLOT(received(QDBusMessage)));
    }
    void unlisten(const QString& path)
    {
        m_bus.disconnect(
            portalService, path, requestInterface, QStringLiteral("Response"), this, SLOT(received(QDBusMessage)));
    }
    void forget(const QString& path)
    {
        unlisten(path);
        m_waiting.erase(path);
    }

public slots:
    void received(const QDBusMessage& signal)
    {
        const QVariantList arguments = signal.arguments();
        if (arguments.size() < 2)
            return;
        QVariantMap results;
        const QVariant second = arguments[1];
        if (second.metaType() == QMetaType::fromType<QDBusArgument>())
            second.value<QDBusArgument>() >> results;
        else
            results = second.toMap();
        const auto it = m_waiting.find(signal.path());
        if (it == m_waiting.end())
            return;
        const Answered answered = it->second;
        forget(signal.path());
        answered(arguments[0].toUInt(), results);
    }

private:
    QDBusConnection m_bus;
    std::map<QString, Answered> m_waiting; // request handle → its answer
    int m_tokens = 0;
};

PortalKeySource::PortalKeySource(const Watched& shortcut, QObject* parent)
    : KeySource(parent)
    , m_requests(std::make_unique<PortalRequests>(QDBusConnection::sessionBus()))
{
    qDBusRegisterMetaType<ShortcutBinding>();
    qDBusRegisterMetaType<QList<ShortcutBinding>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        auto* owners = new QDBusServiceWatcher(portalService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { ownerChanged(owner); });
        for (const QString& member : { QStringLiteral("Activated"), QStringLiteral("Deactivated") })
            bus.connect(
                portalService, portalPath, shortcutsInterface, member, this, SLOT(portalActivated(QDBusMessage)));
    }
    watch(shortcut);
    // The maker of a session's key sources sets the user's shortcut just
    // after it made them: bound then, the placeholder it was made with is
    // never asked for, and nothing is said of it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_started = true;
            begin();
        },
        Qt::QueuedConnection);
}

PortalKeySource::~PortalKeySource()
{
    if (!m_session.isEmpty()) {
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(portalService, m_session, sessionInterface, QStringLiteral("Close")),
            QDBus::NoBlock);
    }
}

std::unique_ptr<EscapeGrab> PortalKeySource::grabEscape(std::function<void()>)
{
    return nullptr;
}

QString PortalKeySource::triggerOf(const Watched& shortcut)
{
    if (!shortcut.keyCode || (shortcut.modifiers & ModifierFlags::function))
        return {};
    QStringList parts;
    if (shortcut.modifiers & ModifierFlags::control)
        parts << QStringLiteral("CTRL");
    if (shortcut.modifiers & ModifierFlags::option)
        parts << QStringLiteral("ALT");
    if (shortcut.modifiers & ModifierFlags::shift)
        parts << QStringLiteral("SHIFT");
    if (shortcut.modifiers & ModifierFlags::command)
        parts << QStringLiteral("LOGO");
    QString key = KeyNames::key(*shortcut.keyCode, shortcut.character);
    if (key.isEmpty())
        return {};
    if (key.size() == 1 && !key[0].isLetterOrNumber())
        return {}; // a symbol: its keysym's name is not known here
    // The keysym's name: letters in lower case, named keys as XKB names them.
    static const std::map<QString, QString> named { { QStringLiteral("Space"), QStringLiteral("space") },
        { QStringLiteral("Page Up"), QStringLiteral("Prior") }, { QStringLiteral("Page Down"), QStringLiteral("Next") },
        { QStringLiteral("Backspace"), QStringLiteral("BackSpace") } };
    if (const auto it = named.find(key); it != named.end())
        key = it->second;
    else if (key.size() == 1)
        key = key.toLower();
    parts << key.remove(u' ');
    return parts.join(u'+');
}

void PortalKeySource::watchedChanged()
{
    if (m_started)
        begin();
}

void PortalKeySource::begin()
{
    ++m_generation;
    m_requests->forgetAll();
    if (!m_session.isEmpty()) {
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(portalService, m_session, sessionInterface, QStringLiteral("Close")),
            QDBus::NoBlock);
        m_session.clear();
    }
    m_trigger.clear();
    if (triggerOf(watched()).isEmpty()) {
        fail(QStringLiteral("The desktop portal cannot bind this shortcut (%1): it takes an ordinary key with "
                            "Ctrl, Alt, Shift or Super only.")
                 .arg(KeyNames::display(watched().modifiers, watched().keyCode, watched().character)));
        return;
    }
    if (!QDBusConnection::sessionBus().isConnected()) {
        fail(QStringLiteral("There is no session bus, so the desktop portal cannot bind the dictation shortcut."));
        return;
    }
    m_failure.clear();
    setState(State::binding);
    createSession();
}

void PortalKeySource::createSession()
{
    const quint64 generation = m_generation;
    m_requests->call(QStringLiteral("CreateSession"), {},
        { { QStringLiteral("session_handle_token"), QStringLiteral("veltrin%1").arg(generation) } },
        [this, generation](uint response, const QVariantMap& results) {
            if (generation != m_generation)
                return;
            if (response != 0) {
                fail(QStringLiteral("The desktop portal opened no shortcut session: %1.")
                         .arg(refusal(response, results)));
                return;
            }
            m_session = pathOf(results.value(QStringLiteral("session_handle")));
            if (m_session.isEmpty()) {
                fail(QStringLiteral("The desktop portal opened no shortcut session."));
                return;
            }
            QDBusConnection::sessionBus().connect(portalService, m_session, sessionInterface, QStringLiteral("Closed"),
                this, SLOT(sessionClosed(QDBusMessage)));
            bindShortcuts();
        });
}

void PortalKeySource::bindShortcuts()
{
    const quint64 generation = m_generation;
    const QList<ShortcutBinding> shortcuts { { shortcutId,
        { { QStringLiteral("description"), QStringLiteral("Dictate (hold to talk)") },
            { QStringLiteral("preferred_trigger"), triggerOf(watched()) } } } };
    m_requests->call(QStringLiteral("BindShortcuts"),
        { QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString() }, {},
        [this, generation](uint response, const QVariantMap& results) {
            if (generation != m_generation)
                return;
            if (response != 0) {
                fail(QStringLiteral("The desktop portal did not bind the dictation shortcut: %1.")
                         .arg(refusal(response, results)));
                return;
            }
            QList<ShortcutBinding> bound;
            const QVariant list = results.value(QStringLiteral("shortcuts"));
            if (list.metaType() == QMetaType::fromType<QDBusArgument>())
                list.value<QDBusArgument>() >> bound;
            for (const ShortcutBinding& binding : bound) {
                if (binding.id == shortcutId) {
                    m_trigger = binding.properties.value(QStringLiteral("trigger_description")).toString();
                    m_failure.clear();
                    log.info(QStringLiteral("the desktop portal bound the dictation shortcut")
                        + (m_trigger.isEmpty() ? QString() : QStringLiteral(" to ") + m_trigger));
                    setState(State::bound);
                    return;
                }
            }
            fail(QStringLiteral("The desktop portal bound no shortcut for Veltrin (it answered with an empty "
                                "list)."));
        });
}

void PortalKeySource::fail(const QString& failure)
{
    if (m_isDown)
        activated(false); // a take held through the portal ends as at a release
    m_failure = failure;
    log.info(failure);
    setState(State::unavailable);
    emit statusChanged(); // the failure text may change within one state
}

void PortalKeySource::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    emit statusChanged();
}

void PortalKeySource::ownerChanged(const QString& owner)
{
    if (!m_started)
        return; // the first binding is still to come
    m_session.clear();
    if (owner.isEmpty()) {
        ++m_generation;
        m_requests->forgetAll();
        fail(QStringLiteral("The desktop portal left the session bus."));
        return;
    }
    begin(); // a portal that restarted knows no session of ours
}

void PortalKeySource::portalActivated(const QDBusMessage& signal)
{
    const QVariantList arguments = signal.arguments();
    if (m_state != State::bound || arguments.size() < 2 || pathOf(arguments[0]) != m_session
        || arguments[1].toString() != shortcutId)
        return;
    if (signal.member() == QLatin1StringView("Deactivated")) {
        if (m_isDown)
            activated(false);
        return;
    }
    if (m_isDown) {
        // A second press with no release between: the portal gives presses only.
        if (m_releases) {
            m_releases = false;
            log.info(QStringLiteral("the desktop portal reports presses only: the dictation shortcut starts and "
                                    "stops a take on successive presses"));
            emit statusChanged();
        }
        activated(false);
        return;
    }
    activated(true);
}

void PortalKeySource::sessionClosed(const QDBusMessage& signal)
{
    if (signal.path() != m_session)
        return;
    m_session.clear();
    ++m_generation;
    fail(QStringLiteral("The desktop portal closed the shortcut session."));
}

void PortalKeySource::activated(bool isPress)
{
    m_isDown = isPress;
    const Watched shortcut = watched();
    KeyEvent key;
    key.timestamp = secondsNow();
    key.keyCode = shortcut.keyCode;
    key.modifierFlags = shortcut.modifiers;
    key.type = isPress ? KeyEvent::Type::keyDown : KeyEvent::Type::keyUp;
    KeyEvent flags;
    flags.timestamp = key.timestamp;
    flags.type = KeyEvent::Type::flagsChanged;
    flags.modifierFlags = isPress ? shortcut.modifiers : 0;
    if (isPress) {
        if (shortcut.modifiers != 0)
            emit received(flags);
        emit received(key);
    } else {
        emit received(key);
        if (shortcut.modifiers != 0)
            emit received(flags);
    }
}

} // namespace veltrin::platform

#include "PortalKeySource.moc"
