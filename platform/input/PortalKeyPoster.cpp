#include "platform/input/PortalKeyPoster.hpp"

#include "platform/core/Log.hpp"
#include "platform/input/LayoutKeysyms.hpp"
#include "platform/input/PortalRequest.hpp"
#include "platform/wayland/WaylandKeymap.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QThread>
#include <QTimer>

#include <linux/input-event-codes.h>

#include <initializer_list>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace veltrin::platform {

namespace {

using portal::objectPath;
using portal::requestInterface;
using portal::service;
using portal::sessionInterface;
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
constexpr uint keyboard = 1; // the device type of SelectDevices
constexpr uint persistUntilRevoked = 2;

// A call the portal did not answer within its bound (rather than one it refused).
bool unanswered(const QDBusError& error)
{
    return error.type() == QDBusError::NoReply || error.type() == QDBusError::Timeout;
}

QString pathOf(const QVariant& value)
{
    if (value.canConvert<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

} // namespace

// The session's state machine, on its own thread:
//   closed   --open()-------------------> creating (CreateSession sent)
//   creating --Response 0--------------> selecting (SelectDevices sent)
//   selecting --Response 0-------------> starting (Start sent; GNOME shows its dialog)
//   starting --Response 0--------------> started (the harmless key sent)
//   any      --Response ≠ 0, an error--> failed
//   started  --Session.Closed, portal gone or back--> closed, then open() again
//   failed   --askAgain()--------------> closed, then open() again
// A failed session stays failed when the portal closes it (GNOME closes the
// session of a dialog the user dismissed): only askAgain() asks again, and a
// portal that restarts only when the failure was not the user's answer.
// Beside the stage: `unanswered` from a key call the portal did not answer
// within the call bound until a probe (the release of a key that may be
// left down) is answered; meanwhile nothing is posted. And `overdue` from a
// request unanswered after the patience until its answer (or the session's
// end): failure() says so and a dialog is no longer taken to be up.
class PortalKeyPoster::Session : public QObject {
    Q_OBJECT

public:
    enum class Stage { closed, creating, selecting, starting, started, failed };

    Session(
        quint32 version, Keychain& keychain, std::chrono::milliseconds callLimit, std::chrono::milliseconds patience)
        : m_version(version)
        , m_keychain(keychain)
        , m_bus(QDBusConnection::sessionBus())
        , m_callLimit(int(callLimit.count()))
        , m_patience(patience)
    {
        moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(this, &Session::begin, Qt::QueuedConnection);
    }

    ~Session() override
    {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (const QString session = sessionPath(); !session.isEmpty())
                    m_bus.call(
                        QDBusMessage::createMethodCall(service, session, sessionInterface, QStringLiteral("Close")),
                        QDBus::Block, m_callLimit);
                delete m_watcher;
                m_watcher = nullptr;
                delete m_patienceTimer;
                m_patienceTimer = nullptr;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Whether keys go now; while the portal leaves key calls unanswered, it
    // is asked again (once at a time) and this answers false at once.
    [[nodiscard]] bool started()
    {
        std::lock_guard lock(m_mutex);
        if (m_stage != Stage::started)
            return false;
        if (m_unanswered)
            probeLocked();
        return !m_unanswered;
    }

    [[nodiscard]] bool asking()
    {
        std::lock_guard lock(m_mutex);
        return askingLocked();
    }

    void afterAsking(std::function<void()> asked)
    {
        {
            std::lock_guard lock(m_mutex);
            if (askingLocked()) {
                m_afterAsking.push_back(std::move(asked));
                return;
            }
        }
        asked();
    }

    [[nodiscard]] bool refused()
    {
        std::lock_guard lock(m_mutex);
        return m_stage == Stage::failed && m_userRefused;
    }

    // The refusal ends now (failure() says the keyboard is being opened);
    // the new session is asked for on the poster's thread.
    void askAgain()
    {
        {
            std::lock_guard lock(m_mutex);
            if (m_stage != Stage::failed || !m_userRefused)
                return;
            m_stage = Stage::closed;
            m_userRefused = false;
        }
        QMetaObject::invokeMethod(this, &Session::reopen, Qt::QueuedConnection);
    }

    [[nodiscard]] QString failure()
    {
        std::lock_guard lock(m_mutex);
        if (m_overdue && m_stage != Stage::started && m_stage != Stage::failed)
            return portal::notAnswered(QStringLiteral("a remote desktop keyboard"), m_patience);
        switch (m_stage) {
        case Stage::started:
            if (m_unanswered)
                return QStringLiteral("The desktop portal stopped answering the remote desktop keyboard's keys: "
                                      "dictated text is left on the clipboard until it answers again.");
            return {};
        case Stage::closed:
        case Stage::creating:
        case Stage::selecting:
            return QStringLiteral("The desktop portal is opening a remote desktop keyboard.");
        case Stage::starting:
            return QStringLiteral("Allow Veltrin to control the keyboard in the desktop's dialog, so it can paste "
                                  "dictated text; until then the text is left on the clipboard.");
        case Stage::failed:
            return m_failure;
        }
        return {};
    }

    // Presses `chord` in order and lets go of it in reverse; from any thread.
    // A key the portal leaves unanswered ends the chord: nothing more is sent.
    bool post(std::initializer_list<int> chord)
    {
        const std::optional<QString> session = postingSession();
        if (!session)
            return false;
        bool posted = true;
        for (const int key : chord)
            posted = posted && notify(*session, key, true);
        for (auto key = std::rbegin(chord); key != std::rend(chord); ++key)
            posted = notify(*session, *key, false) && posted;
        return posted;
    }

    // Types `keys` in turn, each press after the previous key's release or
    // beside it, each call's answer awaited before the calls that must follow
    // it go: the portal serves its calls on threads of its own, so calls sent
    // together arrive in any order. Beside goes only what no order can type
    // differently: a plain key's release and the next press of another key.
    // The compositor holds Shift (or the level three key) from a capital's
    // press to its release, so the next press waits for a capital's release,
    // and a key pressed again before its release is no new press. A call
    // that fails ends the typing: false, each key it may leave down released
    // once more. From any thread.
    bool typeKeys(const std::vector<LayoutKey>& keys)
    {
        const std::optional<QString> session = postingSession();
        if (!session)
            return false;
        auto send = [&](uint32_t keysym, bool pressed) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                service, objectPath, remoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
            call.setArguments(
                { QVariant::fromValue(QDBusObjectPath(*session)), QVariantMap {}, int(keysym), uint(pressed ? 1 : 0) });
            return m_bus.asyncCall(call, m_callLimit);
        };
        auto answered = [this](QDBusPendingCall& call) {
            call.waitForFinished();
            if (call.isError() && unanswered(call.error()))
                markUnanswered({});
            return !call.isError();
        };
        // After a call that failed: lets go of what may be down (a key whose
        // press was sent, one whose release failed), so no key is left
        // repeating, and types nothing more; a portal that stopped answering
        // is sent nothing more now (the probe lets go of Shift when it answers).
        auto letGo = [&](std::initializer_list<const LayoutKey*> down) {
            for (const LayoutKey* key : down) {
                if (key && !isUnanswered()) {
                    QDBusPendingCall undo = send(key->keysym, false);
                    (void)answered(undo);
                }
            }
            return false;
        };
        const LayoutKey* held = nullptr; // pressed, its release not sent
        for (const LayoutKey& key : keys) {
            const bool beside = held && held->plain && held->key != 0 && key.key != 0 && held->key != key.key;
            if (held && !beside) {
                QDBusPendingCall release = send(held->keysym, false);
                if (!answered(release))
                    return letGo({ held });
            }
            std::optional<QDBusPendingCall> release;
            if (beside)
                release = send(held->keysym, false);
            QDBusPendingCall press = send(key.keysym, true);
            const bool released = !release || answered(*release);
            if (!answered(press) || !released)
                return letGo({ released ? nullptr : held, &key });
            held = &key;
        }
        if (!held)
            return true;
        QDBusPendingCall release = send(held->keysym, false);
        return answered(release) || letGo({ held });
    }

private slots:
    void responded(const QDBusMessage& signal)
    {
        if (signal.path() != m_request)
            return;
        stopWaiting();
        const portal::Response response = portal::responseOf(signal);
        const QVariantMap& results = response.results;
        const Stage stage = currentStage();
        if (response.code != portal::success) {
            // An answer to the dialog, kept for the run: asked again only when the user asks.
            const bool userRefused = stage == Stage::starting && response.code == portal::cancelled;
            if (userRefused)
                fail(QStringLiteral("You did not allow Veltrin to control the keyboard: the desktop's dialog was "
                                    "dismissed or denied. Dictated text is left on the clipboard for you to paste "
                                    "with Ctrl+V, or Ctrl+Shift+V in a terminal; choose Ask Again in Settings to be "
                                    "asked again."),
                    true);
            else if (results.contains(QStringLiteral("error")))
                fail(QStringLiteral("The desktop portal refused a remote desktop keyboard: %1.")
                         .arg(results.value(QStringLiteral("error")).toString()),
                    false);
            else
                fail(QStringLiteral("The desktop portal refused a remote desktop keyboard."), false);
            return;
        }
        switch (stage) {
        case Stage::creating: {
            const QString session = pathOf(results.value(QStringLiteral("session_handle")));
            if (session.isEmpty()) {
                fail(QStringLiteral("The desktop portal made no remote desktop session."), false);
                return;
            }
            {
                std::lock_guard lock(m_mutex);
                m_session = session;
            }
            m_bus.connect(service, session, sessionInterface, QStringLiteral("Closed"), this, SLOT(closed()));
            QVariantMap options { { QStringLiteral("types"), QVariant::fromValue(keyboard) } };
            if (m_version >= 2) {
                options.insert(QStringLiteral("persist_mode"), QVariant::fromValue(persistUntilRevoked));
                if (const auto token = m_keychain.read(QString(tokenService));
                    token.status == KeychainStatus::ok && !token.data.isEmpty())
                    options.insert(QStringLiteral("restore_token"), QString::fromUtf8(token.data));
            }
            request(Stage::selecting, QStringLiteral("SelectDevices"), { QDBusObjectPath(session) }, options);
            return;
        }
        case Stage::selecting:
            request(Stage::starting, QStringLiteral("Start"), { QDBusObjectPath(sessionPath()), QString() }, {});
            return;
        case Stage::starting: {
            const auto devices = results.find(QStringLiteral("devices"));
            if (devices != results.end() && !(devices->toUInt() & keyboard)) {
                fail(QStringLiteral("The desktop portal gave no keyboard to control."), false);
                return;
            }
            if (m_version >= 2) {
                const QString token = results.value(QStringLiteral("restore_token")).toString();
                if (token.isEmpty())
                    (void)m_keychain.remove(QString(tokenService));
                else
                    (void)m_keychain.write(QString(tokenService), {}, token.toUtf8());
            }
            // GNOME drops the first key of a new session; Shift alone types nothing.
            const QString session = sessionPath();
            (void)notify(session, KEY_LEFTSHIFT, true);
            (void)notify(session, KEY_LEFTSHIFT, false);
            setStage(Stage::started);
            return;
        }
        case Stage::closed:
        case Stage::started:
        case Stage::failed:
            return;
        }
    }

    void closed()
    {
        if (currentStage() == Stage::failed) {
            forgetSession(); // the portal's end of a refused session: its answer stands
            return;
        }
        forget();
        open();
    }

    void portalChanged(const QString&, const QString&, const QString& owner)
    {
        // A portal that went away took its sessions along; one that came back
        // serves a new one. The user's own answer stands until asked again.
        if (refused())
            return;
        forget();
        if (owner.isEmpty())
            fail(QStringLiteral("The desktop portal left the session bus: dictated text is left on the clipboard "
                                "until it returns."),
                false);
        else
            open();
    }

private:
    static QString portalMissing() { return QStringLiteral("There is no desktop portal on the session bus."); }

    // Holds m_mutex.
    [[nodiscard]] bool askingLocked() const
    {
        return m_stage != Stage::started && m_stage != Stage::failed && !m_overdue;
    }

    // Calls what waits for the asking to end, once it has; without m_mutex.
    void asked()
    {
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(m_mutex);
            if (!askingLocked())
                due.swap(m_afterAsking);
        }
        for (const auto& call : due)
            call();
    }

    void begin()
    {
        m_patienceTimer = new QTimer(this);
        m_patienceTimer->setSingleShot(true);
        connect(m_patienceTimer, &QTimer::timeout, this, [this] {
            {
                std::lock_guard lock(m_mutex);
                m_overdue = true;
                log().info(portal::notAnswered(QStringLiteral("a remote desktop keyboard"), m_patience));
            }
            asked();
        });
        m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &Session::portalChanged);
        open();
    }

    void reopen()
    {
        if (currentStage() != Stage::closed)
            return; // the portal came back meanwhile, and a session is on its way
        forget();
        open();
    }

    void open()
    {
        if (!m_bus.isConnected()) {
            fail(portalMissing(), false);
            return;
        }
        request(Stage::creating, QStringLiteral("CreateSession"), {},
            { { QStringLiteral("session_handle_token"), portal::nextToken() } });
    }

    // Sends a request method and waits for its Response in `next`.
    void request(Stage next, const QString& method, QVariantList arguments, QVariantMap options)
    {
        const QString token = portal::nextToken();
        options.insert(QStringLiteral("handle_token"), token);
        m_request = portal::requestPath(m_bus, token);
        // Subscribed before the call, so a Response sent right after the reply is not missed.
        m_bus.connect(
            service, m_request, requestInterface, QStringLiteral("Response"), this, SLOT(responded(QDBusMessage)));
        setStage(next);
        QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, remoteDesktop, method);
        arguments.append(options);
        call.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, m_callLimit);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            if (m_patienceTimer) // gone once the poster is being destroyed
                m_patienceTimer->start(m_patience);
        } else {
            stopWaiting();
            fail(reply.errorName() == u"org.freedesktop.DBus.Error.ServiceUnknown"
                    ? portalMissing()
                    : QStringLiteral("The desktop portal refused a remote desktop keyboard: ") + reply.errorMessage(),
                false);
        }
    }

    // The session keys go to, none while they cannot go.
    std::optional<QString> postingSession()
    {
        std::lock_guard lock(m_mutex);
        if (m_stage != Stage::started)
            return std::nullopt;
        if (m_unanswered) {
            probeLocked();
            return std::nullopt;
        }
        return m_session;
    }

    QDBusMessage keycodeCall(const QString& session, int key, bool pressed) const
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, objectPath, remoteDesktop, QStringLiteral("NotifyKeyboardKeycode"));
        call.setArguments(
            { QVariant::fromValue(QDBusObjectPath(session)), QVariantMap {}, key, uint(pressed ? 1 : 0) });
        return call;
    }

    // One key, its answer awaited within the call bound. False at once while
    // the portal leaves key calls unanswered.
    bool notify(const QString& session, int key, bool pressed)
    {
        if (isUnanswered())
            return false;
        const QDBusMessage reply = m_bus.call(keycodeCall(session, key, pressed), QDBus::Block, m_callLimit);
        if (reply.type() == QDBusMessage::ReplyMessage)
            return true;
        if (unanswered(QDBusError(reply)))
            markUnanswered(key);
        return false;
    }

    bool isUnanswered()
    {
        std::lock_guard lock(m_mutex);
        return m_unanswered;
    }

    // A key call went unanswered: `key` (an evdev code) may be left down.
    void markUnanswered(std::optional<int> key)
    {
        std::lock_guard lock(m_mutex);
        if (!m_unanswered)
            log().notice(QStringLiteral("the desktop portal did not answer a key within %1 ms: takes are left on "
                                        "the clipboard until it answers again")
                             .arg(m_callLimit));
        m_unanswered = true;
        if (key)
            m_maybeDown.insert(*key);
    }

    // Asks the portal, once at a time, with a key release that changes
    // nothing (one left down by the unanswered call, else Shift); its answer
    // lets keys go again. Holds m_mutex.
    void probeLocked()
    {
        if (m_probing)
            return;
        m_probing = true;
        const int key = m_maybeDown.empty() ? KEY_LEFTSHIFT : *m_maybeDown.begin();
        const QDBusMessage call = keycodeCall(m_session, key, false);
        QMetaObject::invokeMethod(
            this,
            [this, call, key] {
                auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_callLimit), this);
                connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, key] {
                    watcher->deleteLater();
                    std::lock_guard lock(m_mutex);
                    m_probing = false;
                    if (watcher->isError())
                        return; // asked again at the next look
                    m_maybeDown.erase(key);
                    if (m_maybeDown.empty()) {
                        m_unanswered = false;
                        log().info(QStringLiteral("the desktop portal answers keys again"));
                    } else {
                        probeLocked();
                    }
                });
            },
            Qt::QueuedConnection);
    }

    static const Log& log()
    {
        static const Log input(QStringLiteral("input"));
        return input;
    }

    void forgetSession()
    {
        const QString session = sessionPath();
        if (!session.isEmpty())
            m_bus.disconnect(service, session, sessionInterface, QStringLiteral("Closed"), this, SLOT(closed()));
        std::lock_guard lock(m_mutex);
        m_session.clear();
    }

    // The Request awaited is no longer: its answer, an error, the session's end.
    void stopWaiting()
    {
        if (!m_request.isEmpty())
            m_bus.disconnect(
                service, m_request, requestInterface, QStringLiteral("Response"), this, SLOT(responded(QDBusMessage)));
        m_request.clear();
        if (m_patienceTimer)
            m_patienceTimer->stop();
        std::lock_guard lock(m_mutex);
        m_overdue = false;
    }

    void forget()
    {
        forgetSession();
        stopWaiting();
        std::lock_guard lock(m_mutex);
        m_stage = Stage::closed;
        m_userRefused = false;
        m_unanswered = false;
        m_maybeDown.clear();
    }

    void fail(const QString& why, bool userRefused)
    {
        {
            std::lock_guard lock(m_mutex);
            m_stage = Stage::failed;
            m_failure = why;
            m_userRefused = userRefused;
            if (userRefused)
                log().notice(QStringLiteral("the remote desktop keyboard was not allowed in the desktop's dialog: "
                                            "not asked again until the user asks; Settings says: ")
                    + why);
            else
                log().info(why);
        }
        asked();
    }

    void setStage(Stage stage)
    {
        {
            std::lock_guard lock(m_mutex);
            m_stage = stage;
        }
        asked();
    }

    Stage currentStage()
    {
        std::lock_guard lock(m_mutex);
        return m_stage;
    }

    QString sessionPath()
    {
        std::lock_guard lock(m_mutex);
        return m_session;
    }

    const quint32 m_version;
    Keychain& m_keychain;
    QDBusConnection m_bus;
    const int m_callLimit; // milliseconds: bounds each call of a portal that never replies
    const std::chrono::milliseconds m_patience; // before an unanswered request is said to be
    QThread m_thread;
    QDBusServiceWatcher* m_watcher = nullptr; // on m_thread
    QTimer* m_patienceTimer = nullptr; // on m_thread: runs while m_request is awaited
    QString m_request; // on m_thread: the Request awaited

    std::mutex m_mutex;
    Stage m_stage = Stage::closed; // guarded by m_mutex
    bool m_userRefused = false; // guarded by m_mutex: failed as the user answered the dialog
    bool m_unanswered = false; // guarded by m_mutex: a key call went unanswered, no probe answered since
    bool m_probing = false; // guarded by m_mutex
    bool m_overdue = false; // guarded by m_mutex: m_request was not answered within the patience
    std::set<int> m_maybeDown; // guarded by m_mutex: keys an unanswered call may have left down
    std::vector<std::function<void()>> m_afterAsking; // guarded by m_mutex
    QString m_session; // guarded by m_mutex
    QString m_failure; // guarded by m_mutex
};

PortalKeyPoster::PortalKeyPoster(
    quint32 version, Keychain& keychain, std::chrono::milliseconds callLimit, std::chrono::milliseconds patience)
    : m_session(std::make_unique<Session>(version, keychain, callLimit, patience))
{
}

PortalKeyPoster::~PortalKeyPoster() = default;

bool PortalKeyPoster::canPost()
{
    return m_session->started();
}

bool PortalKeyPoster::paste(Paste keys)
{
    switch (keys) {
    case Paste::controlV:
        return m_session->post({ KEY_LEFTCTRL, KEY_V });
    case Paste::controlShiftV:
        return m_session->post({ KEY_LEFTCTRL, KEY_LEFTSHIFT, KEY_V });
    case Paste::shiftInsert:
        return m_session->post({ KEY_LEFTSHIFT, KEY_INSERT });
    }
    return false;
}

bool PortalKeyPoster::pressReturn()
{
    return m_session->post({ KEY_ENTER });
}

bool PortalKeyPoster::canType(const QString& text)
{
    QString failure;
    return m_session->started() && layoutKeysyms(text, readWaylandKeymap({}, failure));
}

bool PortalKeyPoster::type(const QString& text)
{
    if (!m_session->started())
        return false;
    QString failure;
    const auto keys = layoutKeysyms(text, readWaylandKeymap({}, failure));
    return keys && m_session->typeKeys(*keys);
}

QString PortalKeyPoster::name() const
{
    return QStringLiteral("desktop portal's remote desktop keyboard");
}

QString PortalKeyPoster::failure()
{
    return m_session->failure();
}

bool PortalKeyPoster::canAskAgain()
{
    return m_session->refused();
}

void PortalKeyPoster::askAgain()
{
    m_session->askAgain();
}

bool PortalKeyPoster::isAsking()
{
    return m_session->asking();
}

void PortalKeyPoster::afterAsking(std::function<void()> asked)
{
    m_session->afterAsking(std::move(asked));
}

} // namespace veltrin::platform

#include "PortalKeyPoster.moc"
