/*
 * Runs a whole Wayland desktop as child processes that share one runtime folder and one
 * environment. start() brings them up in the order they depend on each other: compositor,
 * activation environment of the session bus, accessibility bus (GNOME), portal. Each step is
 * polled for an outward sign, such as a socket, a log line or a D-Bus answer, and a step that
 * fails leaves its reason in m_error. The recorder is a separate step after start(); it and the
 * test share a plain file in the runtime folder. The destructor takes the processes down again.
 */
#include "tests/support/PrivateDesktop.hpp"

#include "tests/support/AccessibilityTree.hpp"
#include "tests/support/EventLoop.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <functional>
#include <optional>

namespace veltrin::testing {

using namespace atspi;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto startLimit = std::chrono::seconds(30); // only bounds a session that never starts
constexpr int step = 5; // milliseconds
const QString portalProgram = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString kdeBackEnd = QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde");
const QString gnomeBackEnd = QStringLiteral("/usr/libexec/xdg-desktop-portal-gnome");
const QString accessibilityLauncher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// The last 1500 bytes of a log, for error messages; a log that cannot be opened gives an empty
// text.
QString logTail(const QString& path)
{
    QFile log(path);
    (void)log.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(log.readAll().right(1500));
}

// Whether one of the displays mutter tries for its XWayland (:0 to :49) is
// free of another X server's lock.
bool anyMutterDisplayFree()
{
    for (int display = 0; display < 50; ++display) {
        if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
            return true;
    }
    return false;
}

// Reads the version property of the portal's RemoteDesktop interface. An error reply, a missing
// value or version 0 all count as not offered, so start() can ask again and again while the portal
// comes up. One call may block for two seconds.
bool remoteDesktopOffered()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({ QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("version") });
    // Only the session's own portal: one the bus started would outlive the
    // session with its environment, and serve the next session of the run.
    get.setAutoStartService(false);
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage
        && reply.arguments().value(0).value<QDBusVariant>().variant().toUInt() > 0;
}

} // namespace

bool PrivateDesktop::allowRemoteDesktop(std::chrono::milliseconds limit)
{
    // The object's address keeps the connection's name apart from that of another PrivateDesktop
    // alive in the same process.
    const QString name = QStringLiteral("veltrin-accessibility-%1").arg(quintptr(this));
    bool pressed = false;
    {
        // This handle lives in a block of its own so that it is gone before disconnectFromBus
        // drops the named connection.
        const QDBusConnection bus = QDBusConnection::connectToBus(accessibilityAddress(), name);
        if (!bus.isConnected())
            return false;
        // One deadline covers both waits: time spent on the switch is taken from the time left for
        // Share.
        const auto until = Clock::now() + limit;
        bool switchPressed = false;
        // The switch is off when the dialog opens, and Share is insensitive until it is on.
        const bool allowed = untilDone(
            bus, checkBoxRole, QStringLiteral("Allow remote interaction"),
            [&](const Accessible& box) {
                // Only the checked state ends this wait, not the press itself, because Share
                // depends on the switch having really turned on.
                if (hasState(bus, box, checkedState))
                    return true;
                // Each press starts the switch's animation afresh, and the
                // switch turns on only when one runs to its end: pressed
                // again before that, it never turned on. Once taken, the
                // press is waited for.
                if (!switchPressed)
                    switchPressed = pressFirstAction(bus, box);
                return false;
            },
            until);
        pressed = allowed
            && untilDone(
                bus, pushButtonRole, QStringLiteral("Share"),
                [&](const Accessible& button) {
                    // The button is pressed only once it is sensitive; until then the left side is
                    // false and no press is tried.
                    return hasState(bus, button, sensitiveState) && pressFirstAction(bus, button);
                },
                until);
    }
    QDBusConnection::disconnectFromBus(name);
    return pressed;
}

// Clients go before what they talk to: the terminal and the portal first, then the compositor,
// then the accessibility bus. Each gets five seconds to end on its own and is killed after that,
// so one stuck process delays the end by at most ten. The runtime folder is declared before the
// processes, so it is still there while they stop.
PrivateDesktop::~PrivateDesktop()
{
    for (QProcess* process : { &m_recorder, &m_portal, &m_compositor, &m_accessibility }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

// Answers with the first thing found missing, not a full list. The accessibility launcher is asked
// for on GNOME only, since only there does start() run it.
std::string PrivateDesktop::missing(Desktop desktop)
{
    if (desktop == Desktop::gnome && !QFile::exists(accessibilityLauncher))
        return "at-spi2-core is not installed (scripts/deps)";
    for (const char* program : { desktop == Desktop::kde ? "kwin_wayland" : "mutter", "xfce4-terminal" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return std::string(program) + " is not installed (scripts/deps)";
    }
    if (!QFile::exists(portalProgram) || !QFile::exists(desktop == Desktop::kde ? kdeBackEnd : gnomeBackEnd))
        return "xdg-desktop-portal and its back end for the desktop are not installed (scripts/deps)";
    if (!QDBusConnection::sessionBus().isConnected())
        return "needs the private session bus of its CTest wrapper";
    return {};
}

QProcessEnvironment PrivateDesktop::environment() const
{
    // Starts from the test's own environment, so what is not replaced below, such as a session bus
    // address set there, reaches the children.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    // A home inside the runtime folder keeps the programs away from the settings of the user who
    // runs the test.
    environment.insert(QStringLiteral("HOME"), m_runtime.path() + QStringLiteral("/home"));
    const bool kde = m_desktop == Desktop::kde;
    // A bare name is looked up in XDG_RUNTIME_DIR, so the socket is the runtime folder's path plus
    // /wayland-kde or /wayland-gn; start() waits for that same path.
    environment.insert(
        QStringLiteral("WAYLAND_DISPLAY"), kde ? QStringLiteral("wayland-kde") : QStringLiteral("wayland-gn"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), kde ? QStringLiteral("KDE") : QStringLiteral("GNOME"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    // Without this a child could reach the X server the test itself was started under.
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

// The order matters: the bus must have the activation environment before the portal runs, because
// the portal's back end is started by the bus and needs the compositor's socket name. Any false
// return has set m_error first.
bool PrivateDesktop::start()
{
    if (const auto what = missing(m_desktop); !what.empty()) {
        m_error = what;
        return false;
    }
    const QString dir = m_runtime.path();
    QDir().mkpath(dir + QStringLiteral("/home"));
    const QProcessEnvironment env = environment();
    const QString log = dir + QStringLiteral("/compositor.log");
    m_compositor.setProcessEnvironment(env);
    m_compositor.setStandardOutputFile(log);
    // Both streams go to one file; appending keeps the opening of the second from emptying it.
    m_compositor.setStandardErrorFile(log, QIODevice::Append);
    const QString name = env.value(QStringLiteral("WAYLAND_DISPLAY"));
    if (m_desktop == Desktop::gnome) {
        // mutter's settings are the session's own, and its keys never
        // repeat: a key pressed over D-Bus comes as a press and then a
        // release, which a loaded machine can deliver further apart than
        // the repeat delay, and the client would type it again.
        const QString settings = dir + QStringLiteral("/config/glib-2.0/settings");
        QFile keyfile(settings + QStringLiteral("/keyfile"));
        if (!QDir().mkpath(settings) || !keyfile.open(QIODevice::WriteOnly)
            || keyfile.write("[org/gnome/desktop/peripherals/keyboard]\nrepeat=false\n") < 0) {
            m_error = "mutter's settings cannot be written";
            return false;
        }
        keyfile.close();
        // A copy, so that the keyfile settings reach mutter alone: env goes unchanged to the bus,
        // the accessibility launcher and the portal.
        QProcessEnvironment mutter = env;
        mutter.insert(QStringLiteral("GSETTINGS_BACKEND"), QStringLiteral("keyfile"));
        mutter.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/config"));
        m_compositor.setProcessEnvironment(mutter);
    }
    // Kept as a function because the wait below may have to start mutter a second time.
    const auto startMutter = [&] {
        m_compositor.start(QStandardPaths::findExecutable(QStringLiteral("mutter")),
            { QStringLiteral("--headless"), QStringLiteral("--wayland"), QStringLiteral("--virtual-monitor"),
                QStringLiteral("1280x800"), QStringLiteral("--wayland-display"), name });
    };
    if (m_desktop == Desktop::kde) {
        const QString kwin = dir + QStringLiteral("/kwin_wayland");
        // QFile::copy does not overwrite, so a kwin_wayland already in this folder makes the step
        // fail.
        if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), kwin)) {
            m_error = "kwin_wayland could not be copied";
            return false;
        }
        QStringList arguments { QStringLiteral("--virtual"), QStringLiteral("--socket"), name,
            QStringLiteral("--width"), QStringLiteral("1280"), QStringLiteral("--height"), QStringLiteral("800") };
        if (m_kdeXWayland) {
            // KWin hands its XWayland's display and authority to the programs it starts.
            const QString tell = dir + QStringLiteral("/tell-x11");
            // The script writes two lines, display and authority, to a temporary file and then
            // renames it to x11 beside itself. The rename makes the file appear complete, so
            // ready() cannot read a half-written one.
            QFile script(tell);
            if (!script.open(QIODevice::WriteOnly)
                || script.write("#!/bin/sh\nprintf '%s\\n%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" > \"$0.tmp\" && mv "
                                "\"$0.tmp\" \"$(dirname \"$0\")/x11\"\n")
                    < 0) {
                m_error = "the compositor's start script cannot be written";
                return false;
            }
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            arguments += { QStringLiteral("--xwayland"), tell };
        }
        m_compositor.start(kwin, arguments);
    } else {
        startMutter();
    }
    const QString socket = dir + u'/' + name;
    // One limit for the compositor with its restarts, the accessibility bus and the portal
    // together, not thirty seconds for each.
    const auto deadline = Clock::now() + startLimit;
    const QByteArray x11Line = "public X11 display ";
    // What counts as ready differs: KDE without XWayland needs only the socket, KDE with it also
    // the script's x11 file, and GNOME also mutter's log line and its authority file. On success
    // with XWayland it fills m_x11Display and m_x11Authority as well, so a true answer means both
    // have been read.
    auto ready = [&] {
        if (!QFile::exists(socket))
            return false;
        if (m_desktop == Desktop::kde && !m_kdeXWayland)
            return true;
        if (m_desktop == Desktop::kde) {
            QFile file(dir + QStringLiteral("/x11"));
            if (!file.open(QIODevice::ReadOnly))
                return false;
            const QList<QByteArray> lines = file.readAll().split('\n');
            // A file holding ":1", a newline and a path splits into display ":1" and that path; an
            // empty file gives an empty display and counts as not ready.
            m_x11Display = lines.value(0);
            m_x11Authority = lines.value(1);
            return !m_x11Display.isEmpty();
        }
        QFile file(log);
        (void)file.open(QIODevice::ReadOnly);
        const QByteArray text = file.readAll();
        const qsizetype at = text.indexOf(x11Line);
        if (at < 0)
            return false;
        const qsizetype end = text.indexOf(',', at);
        // The file's name begins with a dot, so QDir lists it only with the Hidden flag.
        const QStringList authorities
            = QDir(dir).entryList({ QStringLiteral(".mutter-Xwaylandauth.*") }, QDir::Files | QDir::Hidden);
        if (authorities.isEmpty())
            return false;
        // Takes what stands between the label and the next comma: "public X11 display :1, ..."
        // gives ":1".
        m_x11Display = text.mid(at + x11Line.size(), end - at - x11Line.size()).trimmed();
        m_x11Authority = QFile::encodeName(dir + u'/' + authorities.first());
        return true;
    };
    for (;;) {
        // waitForFinished serves as the pause between two looks, and returns early when the
        // compositor ends.
        while (!ready() && Clock::now() < deadline && m_compositor.state() != QProcess::NotRunning)
            m_compositor.waitForFinished(step);
        // mutter gives up when the first displays its XWayland may take are
        // all held (other sessions' X servers on a busy machine): it starts
        // again once one of them is free.
        if (ready() || m_desktop == Desktop::kde || m_compositor.state() != QProcess::NotRunning
            || !logTail(log).contains(QStringLiteral("Failed to create an X lock file"))
            || !waitUntil(
                anyMutterDisplayFree, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())))
            break;
        // The new attempt must be judged by its own lines: the lock failure of the last one would
        // otherwise still be in the log.
        QFile::remove(log);
        startMutter();
    }
    if (!ready()) {
        m_error = "the compositor did not open its socket: " + logTail(log).toStdString();
        return false;
    }
    // Set only once the compositor is ready, so socket() stays empty after a failed start.
    m_socket = QFile::encodeName(socket);

    // The portal's back end is started by the bus, with the bus's environment.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // The bus expects a map of strings to strings; the registration above lets QVariant carry this
    // type over D-Bus. The new values reach only services the bus starts from now on.
    QMap<QString, QString> activation;
    for (const QString& name : { QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("XDG_CURRENT_DESKTOP"),
             QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("GDK_BACKEND"),
             QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("HOME") })
        activation.insert(name, env.value(name));
    QDBusMessage update = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    update.setArguments({ QVariant::fromValue(activation) });
    if (QDBusConnection::sessionBus().call(update, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage) {
        m_error = "the session bus took no activation environment";
        return false;
    }
    if (m_desktop == Desktop::gnome) {
        // The accessibility bus, up before the portal's GTK looks for it
        // (it looks once) and gone with the session (a later session's
        // runtime folder is another one).
        m_accessibility.setProcessEnvironment(env);
        m_accessibility.setStandardOutputFile(dir + QStringLiteral("/accessibility.log"));
        m_accessibility.setStandardErrorFile(dir + QStringLiteral("/accessibility.log"), QIODevice::Append);
        m_accessibility.start(accessibilityLauncher, { QStringLiteral("--launch-immediately") });
        while (!accessibilityBusUp() && Clock::now() < deadline && m_accessibility.state() != QProcess::NotRunning)
            m_accessibility.waitForFinished(step);
        if (!accessibilityBusUp()) {
            m_error = "the accessibility bus did not start: "
                + logTail(dir + QStringLiteral("/accessibility.log")).toStdString();
            return false;
        }
    }
    // The portal runs as a child rather than being started by the bus, so the destructor can end
    // it with the session.
    m_portal.setProcessEnvironment(env);
    m_portal.setStandardOutputFile(dir + QStringLiteral("/portal.log"));
    m_portal.setStandardErrorFile(dir + QStringLiteral("/portal.log"), QIODevice::Append);
    m_portal.start(portalProgram, {});
    // Each look is a D-Bus call, hence a longer pause than for the file checks. The deadline is
    // tested between calls, so a slow last answer can overrun it by about two seconds. A portal
    // that ends early stops the wait at once.
    while (Clock::now() < deadline && m_portal.state() != QProcess::NotRunning) {
        if (remoteDesktopOffered())
            return true;
        m_portal.waitForFinished(50);
    }
    m_error = "the portal offers no RemoteDesktop: " + logTail(dir + QStringLiteral("/portal.log")).toStdString();
    return false;
}

// The folder is passed after the script, which makes it the shell's $0. Raw mode without echo lets
// the bytes through as typed, so Enter is recorded as a carriage return, not a newline. The ready
// file is made only after stty has succeeded and the recording exists, and its appearance is what
// this waits for. --disable-server keeps the terminal in this process, so m_recorder's state
// speaks for it.
bool PrivateDesktop::startRecorder()
{
    const QString dir = m_runtime.path();
    m_recorder.setProcessEnvironment(environment());
    m_recorder.setStandardOutputFile(dir + QStringLiteral("/terminal.log"));
    m_recorder.setStandardErrorFile(dir + QStringLiteral("/terminal.log"), QIODevice::Append);
    m_recorder.start(QStandardPaths::findExecutable(QStringLiteral("xfce4-terminal")),
        { QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("exec 2>> \"$0/shell.log\"; stty raw -echo && : > \"$0/recorded\" && : > \"$0/ready\" && "
                           "exec cat >> \"$0/recorded\""),
            dir });
    const auto deadline = Clock::now() + startLimit;
    while (Clock::now() < deadline && m_recorder.state() != QProcess::NotRunning) {
        if (QFile::exists(dir + QStringLiteral("/ready")))
            return true;
        m_recorder.waitForFinished(step);
    }
    // How the terminal ended, and what its shell said, tell a terminal that
    // never showed its window from a shell that failed in it.
    m_error = "the terminal did not come up ("
        + QString(m_recorder.state() == QProcess::NotRunning ? QStringLiteral("it ended with %1")
                                                             : QStringLiteral("still running"))
              .arg(m_recorder.exitCode())
              .toStdString()
        + "): " + logTail(dir + QStringLiteral("/terminal.log")).toStdString()
        + "; its shell: " + logTail(dir + QStringLiteral("/shell.log")).toStdString();
    return false;
}

// An absent file and an empty one look the same: both give no bytes.
QByteArray PrivateDesktop::recorded() const
{
    QFile file(m_runtime.path() + QStringLiteral("/recorded"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Empties the file under the running recorder. That works because cat has it open for appending:
// its next write goes to the new end, at offset 0, rather than leaving a gap where the old bytes
// were.
void PrivateDesktop::clearRecorded() const
{
    QFile file(m_runtime.path() + QStringLiteral("/recorded"));
    (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

// Passes a function instead of bytes, so the file can be read afresh as the recorder adds to it.
bool PrivateDesktop::waitForRecorded(const QByteArray& expected, std::chrono::milliseconds limit) const
{
    return waitForBytes([this] { return recorded(); }, expected, limit);
}

} // namespace veltrin::testing
