#include "platform/input/PortalKeyPoster.hpp"

#include "platform/input/LayoutKeysyms.hpp"
#include "platform/wayland/WaylandKeymap.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>
#include <QThread>

#include <linux/input-event-codes.h>

#include <initializer_list>
#include <mutex>
#include <optional>
#include <vector>

namespace veltrin::platform {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
const QString sessionInterface = QStringLiteral("org.freedesktop.portal.Session");
constexpr uint keyboard = 1; // the device type of SelectDevices
constexpr uint persistUntilRevoked = 2;
constexpr int callLimit = 5000; // milliseconds: only bounds a portal that never replies

// The response codes of Request.Response.
constexpr uint success = 0;
constexpr uint cancelled = 1;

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
class PortalKeyPoster::Session : public QObject {
    Q_OBJECT

public:
    enum class Stage { closed, creating, selecting, starting, started, failed };

    Session(quint32 version, Keychain& keychain)
        : m_version(version)
        , m_keychain(keychain)
        , m_bus(QDBusConnection::sessionBus())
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
                        QDBus::Block, callLimit);
                delete m_watcher;
                m_watcher = nullptr;
            },
            Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    [[nodiscard]] bool started()
    {
        std::lock_guard lock(m_mutex);
        return m_stage == Stage::started;
    }

    [[nodiscard]] QString failure()
    {
        std::lock_guard lock(m_mutex);
        switch (m_stage) {
        case Stage::started:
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
    bool post(std::initializer_list<int> chord)
    {
        QString session;
        {
            std::lock_guard lock(m_mutex);
            if (m_stage != Stage::started)
                return false;
            session = m_session;
        }
        bool posted = true;
        for (const int key : chord)
            posted = posted && notify(session, key, true);
        for (auto key = std::rbegin(chord); key != std::rend(chord); ++key)
            posted = notify(session, *key, false) && posted;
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
        QString session;
        {
            std::lock_guard lock(m_mutex);
            if (m_stage != Stage::started)
                return false;
            session = m_session;
        }
        auto send = [&](uint32_t keysym, bool pressed) {
            QDBusMessage call = QDBusMessage::createMethodCall(
                service, objectPath, remoteDesktop, QStringLiteral("NotifyKeyboardKeysym"));
            call.setArguments(
                { QVariant::fromValue(QDBusObjectPath(session)), QVariantMap {}, int(keysym), uint(pressed ? 1 : 0) });
            return m_bus.asyncCall(call, callLimit);
        };
        auto answered = [](QDBusPendingCall& call) {
            call.waitForFinished();
            return !call.isError();
        };
        // After a call that failed: lets go of what may be down (a key whose
        // press was sent, one whose release failed), so no key is left
        // repeating, and types nothing more.
        auto letGo = [&](std::initializer_list<const LayoutKey*> down) {
            for (const LayoutKey* key : down) {
                if (key) {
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
    void responded(uint response, const QVariantMap& results)
    {
        m_bus.disconnect(
            service, m_request, requestInterface, QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
        m_request.clear();
        const Stage stage = currentStage();
        if (response != success) {
            m_userRefused = stage == Stage::starting && response == cancelled;
            if (m_userRefused)
                fail(QStringLiteral("You did not allow Veltrin to control the keyboard: the desktop's dialog was "
                                    "dismissed or denied. Dictated text is left on the clipboard for you to paste "
                                    "with Ctrl+V; restart Veltrin to be asked again."));
            else
                fail(QStringLiteral("The desktop portal refused a remote desktop keyboard."));
            return;
        }
        switch (stage) {
        case Stage::creating: {
            const QString session = pathOf(results.value(QStringLiteral("session_handle")));
            if (session.isEmpty()) {
                fail(QStringLiteral("The desktop portal made no remote desktop session."));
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
                fail(QStringLiteral("The desktop portal gave no keyboard to control."));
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
        forget();
        open();
    }

    void portalChanged(const QString&, const QString&, const QString& owner)
    {
        // A portal that went away took its sessions along; one that came back
        // serves a new one. The user's own answer stands until the next start.
        if (m_userRefused)
            return;
        forget();
        if (!owner.isEmpty())
            open();
    }

private:
    static QString portalMissing() { return QStringLiteral("There is no desktop portal on the session bus."); }

    void begin()
    {
        m_watcher = new QDBusServiceWatcher(service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
        connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &Session::portalChanged);
        open();
    }

    void open()
    {
        if (!m_bus.isConnected()) {
            fail(portalMissing());
            return;
        }
        request(Stage::creating, QStringLiteral("CreateSession"), {},
            { { QStringLiteral("session_handle_token"), QStringLiteral("veltrin%1").arg(++m_tokens) } });
    }

    // Sends a request method and waits for its Response in `next`.
    void request(Stage next, const QString& method, QVariantList arguments, QVariantMap options)
    {
        const QString token = QStringLiteral("veltrin%1").arg(++m_tokens);
        options.insert(QStringLiteral("handle_token"), token);
        QString sender = m_bus.baseService().mid(1);
        sender.replace(u'.', u'_');
        m_request = objectPath + QStringLiteral("/request/") + sender + u'/' + token;
        // Subscribed before the call, so a Response sent right after the reply is not missed.
        m_bus.connect(
            service, m_request, requestInterface, QStringLiteral("Response"), this, SLOT(responded(uint, QVariantMap)));
        setStage(next);
        QDBusMessage call = QDBusMessage::createMethodCall(service, objectPath, remoteDesktop, method);
        arguments.append(options);
        call.setArguments(arguments);
        const QDBusMessage reply = m_bus.call(call, QDBus::Block, callLimit);
        if (reply.type() != QDBusMessage::ReplyMessage) {
            m_bus.disconnect(service, m_request, requestInterface, QStringLiteral("Response"), this,
                SLOT(responded(uint, QVariantMap)));
            m_request.clear();
            fail(reply.errorName() == u"org.freedesktop.DBus.Error.ServiceUnknown"
                    ? portalMissing()
                    : QStringLiteral("The desktop portal refused a remote desktop keyboard: ") + reply.errorMessage());
        }
    }

    bool notify(const QString& session, int key, bool pressed)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            service, objectPath, remoteDesktop, QStringLiteral("NotifyKeyboardKeycode"));
        call.setArguments(
            { QVariant::fromValue(QDBusObjectPath(session)), QVariantMap {}, key, uint(pressed ? 1 : 0) });
        return m_bus.call(call, QDBus::Block, callLimit).type() == QDBusMessage::ReplyMessage;
    }

    void forget()
    {
        const QString session = sessionPath();
        if (!session.isEmpty())
            m_bus.disconnect(service, session, sessionInterface, QStringLiteral("Closed"), this, SLOT(closed()));
        if (!m_request.isEmpty())
            m_bus.disconnect(service, m_request, requestInterface, QStringLiteral("Response"), this,
                SLOT(responded(uint, QVariantMap)));
        m_request.clear();
        std::lock_guard lock(m_mutex);
        m_session.clear();
        m_stage = Stage::closed;
    }

    void fail(const QString& why)
    {
        std::lock_guard lock(m_mutex);
        m_stage = Stage::failed;
        m_failure = why;
    }

    void setStage(Stage stage)
    {
        std::lock_guard lock(m_mutex);
        m_stage = stage;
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
    QThread m_thread;
    QDBusServiceWatcher* m_watcher = nullptr; // on m_thread
    QString m_request; // on m_thread: the Request awaited
    int m_tokens = 0; // on m_thread
    bool m_userRefused = false; // on m_thread: the dialog was dismissed or denied

    std::mutex m_mutex;
    Stage m_stage = Stage::closed; // guarded by m_mutex
    QString m_session; // guarded by m_mutex
    QString m_failure; // guarded by m_mutex
};

PortalKeyPoster::PortalKeyPoster(quint32 version, Keychain& keychain)
    : m_session(std::make_unique<Session>(version, keychain))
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

} // namespace veltrin::platform

#include "PortalKeyPoster.moc"
