/*
 * Learns the active window from KWin by having it run a small script. load() exports this object
 * on the bus, writes the script to a temporary file and asks KWin to load and then start it; from
 * then on the script calls Activated(), which stores the named application for current(). The
 * stored front, the failure text and KWin's bus name are shared between threads under one mutex.
 * unload() takes the script back, on quit or on destruction.
 */
#include "platform/windows/KWinFront.hpp"

#include "platform/core/Log.hpp"
#include "platform/wayland/WaylandOffer.hpp"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRegularExpression>

#include <atomic>

namespace veltrin::platform {

namespace {

const QString kwinService = QStringLiteral("org.kde.KWin");
const QString scriptingPath = QStringLiteral("/Scripting");
const QString scriptingInterface = QStringLiteral("org.kde.kwin.Scripting");
// How long a quit waits for KWin to unload the script.
constexpr int unloadPatience = 500; // milliseconds

// Set at most once and never cleared, so other threads may keep the pointer they read.
std::atomic<KWinFront*> sessionTracker { nullptr };

// The script: `service` is our unique name on the bus. KWin 5 names the
// active window activeClient, KWin 6 activeWindow.
QByteArray scriptFor(const QString& service)
{
    // The script tells the window active at its start, then connects for later activations. With
    // no active window it sends two empty strings, so the report still arrives. The comparison
    // with undefined, not with null, matters: a null activeWindow means no window is active, not
    // that the property is missing.
    return QByteArrayLiteral("function tell(window) {\n"
                             "    callDBus(\"")
        + service.toLatin1() + "\", \"" + KWinFront::objectPath.data()
        + QByteArrayLiteral("\", \"app.veltrin.ActiveWindow\", \"Activated\",\n"
                            "        window ? String(window.desktopFileName || \"\") : \"\",\n"
                            "        window ? String(window.resourceClass || \"\") : \"\");\n"
                            "}\n"
                            "tell(workspace.activeWindow !== undefined ? workspace.activeWindow : "
                            "workspace.activeClient);\n"
                            "(workspace.windowActivated || workspace.clientActivated).connect(tell);\n");
}

QDBusMessage scripting(const QString& method)
{
    return QDBusMessage::createMethodCall(kwinService, scriptingPath, scriptingInterface, method);
}

} // namespace

KWinFront::KWinFront(QDBusConnection bus, QStringList folders, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_folders(std::move(folders))
    , m_plugin(QStringLiteral("veltrin-active-window-%1").arg(QCoreApplication::applicationPid()))
{
    load();
}

KWinFront::~KWinFront()
{
    // The script goes first, while the object it calls is still registered.
    unload();
    m_bus.unregisterObject(QString(objectPath));
}

void KWinFront::load()
{
    const QString service = m_bus.baseService();
    // A unique name is ":" and dotted numbers: nothing that could end the script's string.
    static const QRegularExpression uniqueName(QStringLiteral("^:[0-9]+\\.[0-9]+$"));
    if (!m_bus.isConnected() || !uniqueName.match(service).hasMatch()) {
        fail(QStringLiteral("there is no session bus"));
        return;
    }
    // Registered before the script is loaded, so that its first call finds the object.
    if (!m_bus.registerObject(QString(objectPath), this, QDBusConnection::ExportAllSlots)) {
        fail(QStringLiteral("the object the script calls cannot be made on the session bus"));
        return;
    }
    // KWin reads the file by its name, so the text must have left our buffer before the request is
    // sent.
    if (!m_script.open() || m_script.write(scriptFor(service)) < 0 || !m_script.flush()) {
        fail(QStringLiteral("the script cannot be written: ") + m_script.errorString());
        return;
    }
    QDBusMessage loading = scripting(QStringLiteral("loadScript"));
    loading.setArguments({ m_script.fileName(), m_plugin });
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(loading), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusPendingReply<int> reply = *call;
        // The call can succeed and still carry a negative script number, which means KWin did not
        // take the script.
        if (reply.isError() || reply.value() < 0) {
            m_script.remove();
            fail(reply.isError() ? QStringLiteral("KWin did not load its script: ") + reply.error().message()
                                 : QStringLiteral("KWin refused its script"));
            return;
        }
        m_loaded = true;
        {
            // The request went to the well-known name, but the reply carries the sender's unique
            // one, such as ":1.23". Activated() compares callers with it, so it must be stored
            // before the script is started.
            const std::lock_guard lock(m_mutex);
            m_kwin = reply.reply().service();
        }
        m_bus.asyncCall(scripting(QStringLiteral("start")));
    });
}

void KWinFront::unload()
{
    m_script.remove();
    // Makes a second call harmless: the quit handler may have unloaded the script before the
    // destructor runs.
    if (!m_loaded)
        return;
    m_loaded = false;
    QDBusMessage unloading = scripting(QStringLiteral("unloadScript"));
    unloading.setArguments({ m_plugin });
    (void)m_bus.call(unloading, QDBus::Block, unloadPatience);
}

void KWinFront::fail(const QString& why)
{
    {
        // The inner block releases the lock before failure() takes the same mutex; holding it
        // there would deadlock.
        const std::lock_guard lock(m_mutex);
        m_failure = QStringLiteral("KWin does not say which window is active: ") + why + u'.';
    }
    Log(QStringLiteral("windows")).notice(failure());
}

CompositorFront KWinFront::current() const
{
    const std::lock_guard lock(m_mutex);
    return m_front;
}

QString KWinFront::failure() const
{
    const std::lock_guard lock(m_mutex);
    return m_failure;
}

void KWinFront::Activated(const QString& desktopFile, const QString& windowClass)
{
    {
        const std::lock_guard lock(m_mutex);
        // Until loading was answered m_kwin is empty and every report is dropped; afterwards only
        // the connection that answered is heard.
        if (m_kwin.isEmpty() || message().service() != m_kwin)
            return;
        m_front.told = true;
        // The desktop file name comes first as it names an entry directly. The class is the
        // fallback and fills both halves of a WM_CLASS, since the script sends only one.
        if (!desktopFile.isEmpty())
            m_front.front = FrontApplication::ofAppId(desktopFile, std::nullopt, m_folders);
        else if (!windowClass.isEmpty())
            m_front.front = FrontApplication::identify({ {}, windowClass, windowClass }, std::nullopt, m_folders);
        else
            m_front.front = std::nullopt;
    }
    // The script runs: KWin has read its file, which goes now (the process
    // may end by any way, none of which destroys this object).
    if (m_script.isOpen())
        m_script.remove();
}

void KWinFront::startForSession()
{
    if (sessionTracker.load() || !inWaylandSession()
        || !qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(u':').contains(u"KDE", Qt::CaseInsensitive))
        return;
    // Lives to the end of the process: the paste may ask it from another
    // thread until then. The script goes as the application quits.
    auto* tracker = new KWinFront(QDBusConnection::sessionBus());
    // The tracker is never deleted, so its destructor cannot be relied on to unload the script.
    QObject::connect(
        QCoreApplication::instance(), &QCoreApplication::aboutToQuit, tracker, [tracker] { tracker->unload(); });
    // Stored last, so another thread that sees the pointer sees a fully built tracker.
    sessionTracker.store(tracker);
}

KWinFront* KWinFront::shared()
{
    return sessionTracker.load();
}

} // namespace veltrin::platform
