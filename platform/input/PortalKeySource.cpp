/*
 * Binds one global shortcut through the desktop portal over D-Bus and turns the portal's signals
 * into the key events a key source emits. begin() gives up the old session and asks for a new one;
 * the answer to CreateSession stores the session's path and leads on to BindShortcuts, whose
 * answer settles the state. Both calls go through PortalRequests, which pairs a call with the
 * Response signal on its request handle and with a patience timer. m_generation is raised when a
 * session is given up, so that callbacks made for an earlier one return without effect. Failures
 * on the way end in fail(), which also releases a shortcut still held.
 */
#include "platform/input/PortalKeySource.hpp"

#include "platform/concurrency/ContinuousClock.hpp"
#include "platform/core/Log.hpp"
#include "platform/input/KeyNames.hpp"
#include "platform/input/PortalRequest.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <chrono>
#include <map>

namespace veltrin::platform {
namespace {

const Log log(QStringLiteral("input"));

using portal::requestInterface;
using portal::sessionInterface;
const QString& portalService = portal::service;
const QString& portalPath = portal::objectPath;
const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One entry of the portal's a(sa{sv}) shortcut lists.
struct ShortcutBinding {
    QString id;
    QVariantMap properties;
};

// Writes the id and the property map as one D-Bus structure, the (sa{sv}) within the list.
// Structures are read by position, so the order here and in operator>> must stay the same.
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
    // An "error" entry goes before the code: a failed call and a misshapen Response both arrive
    // with code 2, and the code alone would hide their reason behind a plain refusal.
    if (results.contains(QStringLiteral("error")))
        return results.value(QStringLiteral("error")).toString();
    return response == 1 ? QStringLiteral("the request was dismissed") : QStringLiteral("the desktop refused it");
}

// Takes an object path or a plain string, so that the session handle from CreateSession's results
// and the one in a signal's arguments can be compared whichever type each came in.
QString pathOf(const QVariant& value)
{
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace
} // namespace veltrin::platform

// Lets a QVariant carry the type, as QVariant::fromValue() needs in bindShortcuts(). The macro has
// to stand at global scope, which is why the namespace is closed and opened again around it.
Q_DECLARE_METATYPE(veltrin::platform::ShortcutBinding)

namespace veltrin::platform {

const QString PortalKeySource::shortcutId = QStringLiteral("dictate");

// The requests in flight: each waits for the Response signal on its own
// handle, subscribed before the call so the answer cannot come first. A
// request unanswered after `patience` is reported once (`unanswered`) and
// still waited for: a desktop's dialog may be answered late.
class PortalRequests final : public QObject {
    Q_OBJECT

public:
    using Answered = std::function<void(uint response, const QVariantMap& results)>;

    PortalRequests(QDBusConnection bus, std::chrono::milliseconds patience)
        : m_bus(std::move(bus))
        , m_patience(patience)
    {
    }

    // Calls a method whose options are its last argument and answers once.
    void call(const QString& member, QVariantList arguments, QVariantMap options, Answered answered,
        std::function<void()> unanswered)
    {
        // The token is chosen on this side, so the request's path is known before the call goes
        // out and can be listened on first. For the token veltrin7 and the bus name :1.42 it ends
        // in /request/1_42/veltrin7.
        const QString token = portal::nextToken();
        options.insert(QStringLiteral("handle_token"), token);
        const QString expected = portal::requestPath(m_bus, token);
        auto* timer = new QTimer(this);
        timer->setSingleShot(true);
        connect(timer, &QTimer::timeout, this, std::move(unanswered));
        // Running out changes nothing in m_waiting, so a late Response still finds its entry. The
        // timer is deleted with the wait, so an answered or forgotten request is not reported.
        timer->start(m_patience);
        listen(expected, { answered, timer });
        arguments.push_back(options);
        QDBusMessage message = QDBusMessage::createMethodCall(portalService, portalPath, shortcutsInterface, member);
        message.setArguments(arguments);
        // The method's own reply brings only the request handle or an error; the outcome comes
        // separately, in the Response signal.
        auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, expected] {
            watcher->deleteLater();
            const auto it = m_waiting.find(expected);
            if (it == m_waiting.end())
                return; // answered already, or forgotten
            // Copied, because forget() and erase() below destroy the entry it is taken from.
            const Waiting waiting = it->second;
            const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
            if (reply.isError()) {
                forget(expected);
                waiting.answered(portal::ended, { { QStringLiteral("error"), reply.error().message() } });
                return;
            }
            // An older portal names the handle its own way.
            if (const QString handle = reply.value().path(); handle != expected) {
                // Moves the wait to the handle the portal did name, with its timer still running.
                // forget() would not do here: it deletes the timer that the copy in `waiting`
                // still points to.
                unlisten(expected);
                m_waiting.erase(it);
                listen(handle, waiting);
            }
        });
    }

    // Drops the waits without calling anyone back. It uses unlisten() and not forget(), which
    // would erase from the map while it is being walked.
    void forgetAll()
    {
        for (const auto& [path, waiting] : m_waiting) {
            unlisten(path);
            delete waiting.timer;
        }
        m_waiting.clear();
    }

private:
    struct Waiting {
        Answered answered;
        QTimer* timer; // owned by this object, deleted with the wait
    };

    void listen(const QString& path, const Waiting& waiting)
    {
        m_waiting[path] = waiting;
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
        if (const auto it = m_waiting.find(path); it != m_waiting.end()) {
            delete it->second.timer;
            m_waiting.erase(it);
        }
    }

public slots:
    void received(const QDBusMessage& signal)
    {
        // One slot serves the requests in flight; the signal's path tells which of them it
        // answers.
        const auto it = m_waiting.find(signal.path());
        if (it == m_waiting.end())
            return;
        // Copied out and forgotten before it is called: forget() destroys the stored function, and
        // the callback may change the map itself, as CreateSession's answer does when it calls
        // BindShortcuts.
        const Answered answered = it->second.answered;
        forget(signal.path());
        const portal::Response response = portal::responseOf(signal);
        answered(response.code, response.results);
    }

private:
    QDBusConnection m_bus;
    const std::chrono::milliseconds m_patience;
    std::map<QString, Waiting> m_waiting; // request handle → its answer
};

PortalKeySource::PortalKeySource(const Watched& shortcut, std::chrono::milliseconds patience, QObject* parent)
    : KeySource(parent)
    , m_requests(std::make_unique<PortalRequests>(QDBusConnection::sessionBus(), patience))
    , m_patience(patience)
{
    // Registered before any call goes out, since Qt cannot marshal the list given to BindShortcuts
    // without it.
    qDBusRegisterMetaType<ShortcutBinding>();
    qDBusRegisterMetaType<QList<ShortcutBinding>>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        // Tells of the portal leaving the bus (the new owner is empty) and of its return under a
        // new owner; ownerChanged() treats the two apart.
        auto* owners = new QDBusServiceWatcher(portalService, bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(owners, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& owner) { ownerChanged(owner); });
        // Both signals come from the portal's fixed object and go to one slot, so they are
        // connected once and not for each session; portalActivated() picks out the current session
        // by the first argument.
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
            // From here on watchedChanged() and ownerChanged() may bind by themselves. Earlier
            // they would start a session that this begin() would close again at once.
            m_started = true;
            begin();
        },
        Qt::QueuedConnection);
}

PortalKeySource::~PortalKeySource()
{
    // Sent without waiting for a reply, so that a slow portal cannot hold up the destruction. An
    // empty path means no session is open.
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
    // A lone modifier has no key code, and the function modifier has no word among those below.
    // The empty result makes begin() fail before it asks the portal for anything.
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
    // A name in the table is swapped for its keysym, a single character is lowered, and any other
    // name only loses its spaces below. Control and shift with a key named "Page Up" give
    // CTRL+SHIFT+Prior; control with "D" gives CTRL+d.
    if (const auto it = named.find(key); it != named.end())
        key = it->second;
    else if (key.size() == 1)
        key = key.toLower();
    parts << key.remove(u' ');
    return parts.join(u'+');
}

void PortalKeySource::watchedChanged()
{
    // Before the queued start there is nothing to bind again: begin() reads watched() when it runs
    // and so finds the latest shortcut.
    if (m_started)
        begin();
}

void PortalKeySource::begin()
{
    // Earlier requests are cut off twice: their callbacks fail the check against the new number,
    // and forgetAll() drops their waits and timers.
    ++m_generation;
    m_requests->forgetAll();
    if (!m_session.isEmpty()) {
        // A changed shortcut gets a session of its own, since the portal lets a session bind its
        // shortcuts only once. With m_session cleared, a late signal from the old session no
        // longer matches.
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
    // Cleared before the state changes, so that a listener to statusChanged() does not read the
    // reason of an earlier failure.
    m_failure.clear();
    setState(State::binding);
    createSession();
}

void PortalKeySource::createSession()
{
    const quint64 generation = m_generation;
    // Two tokens go out: session_handle_token names the session object, while the handle_token
    // that call() adds names the request.
    m_requests->call(
        QStringLiteral("CreateSession"), {}, { { QStringLiteral("session_handle_token"), portal::nextToken() } },
        [this, generation](uint response, const QVariantMap& results) {
            if (generation != m_generation)
                return;
            if (response != portal::success) {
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
        },
        unanswered(generation, QStringLiteral("a shortcut session")));
}

void PortalKeySource::bindShortcuts()
{
    const quint64 generation = m_generation;
    // The trigger is only a preference: the desktop or the user may settle on another, which is
    // why the answer's trigger_description is read back below.
    const QList<ShortcutBinding> shortcuts { { shortcutId,
        { { QStringLiteral("description"), QStringLiteral("Dictate (hold to talk)") },
            { QStringLiteral("preferred_trigger"), triggerOf(watched()) } } } };
    m_requests->call(
        QStringLiteral("BindShortcuts"),
        { QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString() }, {},
        [this, generation](uint response, const QVariantMap& results) {
            if (generation != m_generation)
                return;
            if (response != portal::success) {
                fail(QStringLiteral("The desktop portal did not bind the dictation shortcut: %1.")
                         .arg(refusal(response, results)));
                return;
            }
            // Stays empty when the results have no "shortcuts" entry, which then ends in the same
            // failure as an empty list.
            QList<ShortcutBinding> bound;
            if (const auto list = results.find(QStringLiteral("shortcuts")); list != results.end()) {
                // Read only in its documented form: another reads past what came.
                if (!portal::holds(*list, QLatin1StringView("a(sa{sv})"))) {
                    const QString signature = list->metaType() == QMetaType::fromType<QDBusArgument>()
                        ? list->value<QDBusArgument>().currentSignature()
                        : QString::fromLatin1(list->typeName());
                    fail(QStringLiteral("The desktop portal did not bind the dictation shortcut: %1.")
                             .arg(portal::misshapen(QStringLiteral("a shortcut list"), signature)));
                    return;
                }
                list->value<QDBusArgument>() >> bound;
            }
            // A success code alone is not taken for a binding; our id has to be in the list.
            for (const ShortcutBinding& binding : bound) {
                if (binding.id == shortcutId) {
                    m_trigger = binding.properties.value(QStringLiteral("trigger_description")).toString();
                    // The patience may have run out before this answer, leaving a failure text and
                    // the state unavailable; both are taken back here.
                    m_failure.clear();
                    log.info(QStringLiteral("the desktop portal bound the dictation shortcut")
                        + (m_trigger.isEmpty() ? QString() : QStringLiteral(" to ") + m_trigger));
                    setState(State::bound);
                    return;
                }
            }
            fail(QStringLiteral("The desktop portal bound no shortcut for Veltrin (it answered with an empty "
                                "list)."));
        },
        unanswered(generation, QStringLiteral("the dictation shortcut")));
}

std::function<void()> PortalKeySource::unanswered(quint64 generation, const QString& asked)
{
    // The text is captured by value, because the timer calls this long after the caller's string
    // is gone.
    return [this, generation, asked] {
        if (generation != m_generation)
            return;
        // Still waited for: a late answer binds as an early one does.
        fail(portal::notAnswered(asked, m_patience));
    };
}

void PortalKeySource::fail(const QString& failure)
{
    // The release goes out before the state changes: once unavailable, portalActivated() ignores
    // the Deactivated that would otherwise have ended the take.
    if (m_isDown)
        activated(false); // a take held through the portal ends as at a release
    m_failure = failure;
    log.info(failure);
    // A real change of state therefore emits statusChanged() twice, here and below, so listeners
    // must bear a repeat.
    setState(State::unavailable);
    emit statusChanged(); // the failure text may change within one state
}

void PortalKeySource::setState(State state)
{
    // The new state is stored before the signal goes out, so a listener that calls state() reads
    // the new one.
    if (state == m_state)
        return;
    m_state = state;
    emit statusChanged();
}

void PortalKeySource::ownerChanged(const QString& owner)
{
    if (!m_started)
        return; // the first binding is still to come
    // Emptied without a Close call: the session went with its owner, and begin() would otherwise
    // send a Close for a path the new portal does not know.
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
    // The count is tested before the arguments are indexed. Signals that come before the binding
    // is answered, or for another session or shortcut, are dropped.
    if (m_state != State::bound || arguments.size() < 2 || pathOf(arguments[0]) != m_session
        || arguments[1].toString() != shortcutId)
        return;
    if (signal.member() == QLatin1StringView("Deactivated")) {
        // A release with no press before it is dropped, as when fail() has already sent the one
        // that was due.
        if (m_isDown)
            activated(false);
        return;
    }
    // Three Activated signals with no Deactivated give press, release, press: the second finds
    // m_isDown set and ends the take, the third finds it clear and starts the next.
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
    // The Closed of a session already replaced must not bring down the current binding.
    if (signal.path() != m_session)
        return;
    // Emptied so that a later begin() sends no Close for a session that has ended. Nothing is
    // reopened from here: the source stays unavailable until the shortcut changes or the portal's
    // owner does.
    m_session.clear();
    ++m_generation;
    fail(QStringLiteral("The desktop portal closed the shortcut session."));
}

void PortalKeySource::activated(bool isPress)
{
    m_isDown = isPress;
    // The events carry the watched shortcut's key and modifiers, since the portal does not say
    // which keys were pressed. They stay the same when the desktop bound another trigger than the
    // preferred one.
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
    // The order is that of a real keyboard. For Ctrl+D a press gives flagsChanged with control,
    // then keyDown; a release gives keyUp, still with control, then flagsChanged with 0. A
    // shortcut without modifiers sends its key event alone.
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
