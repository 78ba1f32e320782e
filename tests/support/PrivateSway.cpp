/*
 * Runs sway headless and watches it from outside: files in the runtime folder show what has come
 * up, and swaymsg's window tree shows who has the focus. start() writes the configuration and
 * calls launch(), again if XWayland found no free display. launch() finds the socket, then makes
 * the seat's keyboard on it, then reads XWayland's display. startRecorder(), startWindow() and
 * focus() need that running session, and each polls until its window has the focus or a deadline
 * passes. Failures of these steps leave their reason in m_error.
 */
#include "tests/support/PrivateSway.hpp"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QThread>

#include <unistd.h>

namespace veltrin::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto startLimit = std::chrono::seconds(20); // only bounds a session that never starts
constexpr auto step = std::chrono::milliseconds(5);
constexpr uid_t unprivileged = 65534;

QString executable(const char* name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Whether a node of sway's tree, or one below it, is the focused window of
// `appId` (a native window's app id, or an XWayland window's class).
bool focusedWindow(const QJsonObject& node, const QString& appId)
{
    // A node without window_properties gives an empty class here, and one without app_id an empty
    // id. `appId` must therefore not be empty, or a focused node that has neither would match.
    const QString windowClass
        = node.value(QStringLiteral("window_properties")).toObject().value(QStringLiteral("class")).toString();
    if (node.value(QStringLiteral("focused")).toBool()
        && (node.value(QStringLiteral("app_id")).toString() == appId || windowClass == appId))
        return true;
    // Tiled and floating children are kept in separate lists, so both are searched. A node without
    // either list ends the recursion.
    for (const auto& key : { QStringLiteral("nodes"), QStringLiteral("floating_nodes") }) {
        for (const auto& child : node.value(key).toArray()) {
            if (focusedWindow(child.toObject(), appId))
                return true;
        }
    }
    return false;
}

// Waits until one of the displays sway tries for its XWayland (:0 to :32)
// is free of another X server's lock, for at most until `deadline`.
bool waitForFreeDisplay(Clock::time_point deadline)
{
    for (;;) {
        // One missing lock is enough: with :0 to :4 held, the probe of :5 answers true. Nothing
        // reserves that display, so another server may still take it before sway does.
        for (int display = 0; display < 33; ++display) {
            if (!QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(display)))
                return true;
        }
        if (Clock::now() >= deadline)
            return false;
        QThread::msleep(std::chrono::milliseconds(step).count());
    }
}

} // namespace

PrivateSway::~PrivateSway()
{
    // The keyboard is a client of sway, so its connection is closed while sway still runs. The
    // windows and the recorder follow, and sway itself comes last.
    m_keyboard.reset();
    std::vector<QProcess*> processes;
    for (const auto& window : m_windows)
        processes.push_back(window.get());
    processes.push_back(&m_recorder);
    processes.push_back(&m_sway);
    for (QProcess* process : processes) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

std::string PrivateSway::missing()
{
    for (const char* program : { "sway", "swaymsg", "foot", "setpriv" }) {
        if (executable(program).isEmpty())
            return std::string(program) + " is not installed (scripts/deps)";
    }
    return {};
}

bool PrivateSway::start(bool xwayland)
{
    if (const auto what = missing(); !what.empty()) {
        m_error = what;
        return false;
    }
    if (!m_runtime.isValid()) {
        m_error = "no temporary folder for the session";
        return false;
    }
    const QString dir = m_runtime.path();
    const bool root = geteuid() == 0;
    // The folder is given away before sway starts, because sway creates its sockets and the x11
    // file in it as the unprivileged user.
    if (root && chown(QFile::encodeName(dir).constData(), unprivileged, unprivileged) != 0) {
        m_error = "the session's folder cannot be given to the unprivileged user";
        return false;
    }
    QFile config(dir + QStringLiteral("/config"));
    // XWayland starts with its first client: the one that admits root (it
    // admits only sway's user) and tells its display.
    const QByteArray x11 = xwayland ? "xwayland enable\nexec sh -c 'xhost +si:localuser:root >/dev/null 2>&1; echo "
                                      "\"$DISPLAY\" > \"$XDG_RUNTIME_DIR/x11.tmp\" && mv \"$XDG_RUNTIME_DIR/x11.tmp\" "
                                      "\"$XDG_RUNTIME_DIR/x11\"'\n"
                                    : "xwayland disable\n";
    if (!config.open(QIODevice::WriteOnly)
        || config.write("output HEADLESS-1 resolution 1280x800\n" + x11 + "default_border none\n") < 0) {
        m_error = "the session's configuration cannot be written";
        return false;
    }
    // Closing writes out what QFile still buffers; sway could otherwise read an incomplete
    // configuration.
    config.close();
    // Under root the file belongs to root while sway runs as another user, which can read it only
    // through ReadOther.
    config.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther | QFile::ReadGroup);

    // sway runs without its XWayland when the first displays it may take
    // (:0 to :32) are all held (other sessions' X servers on a busy
    // machine): it is started again once one of them is free.
    const auto deadline = Clock::now() + 3 * startLimit;
    while (!launch(config.fileName(), xwayland)) {
        // Only a lack of displays is worth another try; after other failures launch()'s message in
        // m_error stands. launch() has sway.log truncated at each start, so the text found here
        // comes from the latest attempt.
        if (!xwayland || !swayLog().contains("No display available in the first") || !waitForFreeDisplay(deadline))
            return false;
        m_keyboard.reset();
        m_sway.kill(); // of no use without its XWayland
        // QProcess does not start a program while its last one still runs, so launch() needs this
        // one gone.
        m_sway.waitForFinished(5000);
    }
    return true;
}

QByteArray PrivateSway::swayLog() const
{
    QFile log(m_runtime.path() + QStringLiteral("/sway.log"));
    (void)log.open(QIODevice::ReadOnly);
    return log.readAll();
}

bool PrivateSway::launch(const QString& config, bool xwayland)
{
    const QString dir = m_runtime.path();
    const bool root = geteuid() == 0;
    // What an earlier sway left.
    m_keyboard.reset();
    // launch() waits for as long as this is empty, so an old path would end the wait before the
    // new socket exists.
    m_socket.clear();
    // A killed sway leaves its socket behind, and that file would pass for the new one, as an old
    // x11 file would pass for a new display. QDir::System is what makes the list include sockets.
    for (const QString& name :
        QDir(dir).entryList({ QStringLiteral("wayland-*"), QStringLiteral("sway-ipc.*"), QStringLiteral("x11") },
            QDir::System | QDir::Files | QDir::Hidden))
        QFile::remove(dir + u'/' + name);

    // Starts empty, not from the test's environment, so an outer DISPLAY or WAYLAND_DISPLAY does
    // not reach sway.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), dir);
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir);
    // The headless backend needs no screen, the second setting lets sway start without input
    // devices, and pixman draws on the CPU.
    environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
    environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
    environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
    m_sway.setProcessEnvironment(environment);
    m_sway.setStandardOutputFile(dir + QStringLiteral("/sway.log"));
    m_sway.setStandardErrorFile(dir + QStringLiteral("/sway.log"), QIODevice::Append);
    QStringList arguments { QStringLiteral("-c"), config };
    // Under root the command becomes `setpriv --reuid=65534 --regid=65534 --clear-groups <sway> -c
    // <config>`. setpriv replaces itself with sway, so m_sway's process id and signals are sway's
    // own. Without --clear-groups sway would keep root's supplementary groups.
    if (root) {
        arguments.prepend(executable("sway"));
        arguments = QStringList {
            QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups")
        } + arguments;
        m_sway.start(executable("setpriv"), arguments);
    } else {
        m_sway.start(executable("sway"), arguments);
    }
    if (!m_sway.waitForStarted()) {
        m_error = "sway could not be started: " + m_sway.errorString().toStdString();
        return false;
    }
    const auto deadline = Clock::now() + startLimit;
    while (m_socket.isEmpty() && Clock::now() < deadline && m_sway.state() == QProcess::Running) {
        const auto sockets
            = QDir(dir).entryList({ QStringLiteral("wayland-*") }, QDir::System | QDir::Files | QDir::Hidden);
        // sway picks the name itself. A socket such as wayland-1 comes with a wayland-1.lock,
        // which is no socket and is passed over.
        for (const QString& name : sockets) {
            if (!name.endsWith(u".lock"))
                m_socket = QFile::encodeName(dir + u'/' + name);
        }
        if (m_socket.isEmpty())
            m_sway.waitForFinished(int(std::chrono::milliseconds(step).count()));
    }
    if (m_socket.isEmpty()) {
        m_error = "sway did not open its socket: " + swayLog().right(2000).toStdString();
        return false;
    }
    // The socket is there once bound, a moment before sway listens on it.
    m_keyboard = std::make_unique<platform::VirtualKeyboardPoster>(m_socket);
    // Shares the 20 seconds with the wait for the socket.
    while (!m_keyboard->canPost() && Clock::now() < deadline && m_sway.state() == QProcess::Running)
        m_sway.waitForFinished(int(std::chrono::milliseconds(step).count()));
    if (!m_keyboard->canPost()) {
        m_error = "the session's keyboard could not be made: " + m_keyboard->failure().toStdString();
        return false;
    }
    // The configuration writes x11.tmp and renames it, so this file appears with its content
    // complete and its existence is enough to read it.
    const QString x11File = dir + QStringLiteral("/x11");
    // XWayland is slow to start on a loaded machine.
    const auto x11Deadline = Clock::now() + 3 * startLimit;
    while (xwayland && !QFile::exists(x11File) && Clock::now() < x11Deadline && m_sway.state() == QProcess::Running)
        m_sway.waitForFinished(int(std::chrono::milliseconds(step).count()));
    if (xwayland) {
        QFile file(x11File);
        // If sway runs without XWayland, its clients have no DISPLAY, since launch() passes none
        // on. The file then holds just a newline, which trims to empty, and this fails at once
        // instead of after the full wait.
        if (!file.open(QIODevice::ReadOnly) || (m_x11Display = file.readAll().trimmed()).isEmpty()) {
            m_error = "sway's XWayland did not start: " + swayLog().right(2000).toStdString();
            return false;
        }
    }
    return true;
}

QProcessEnvironment PrivateSway::clientEnvironment() const
{
    // Holds no DISPLAY, so a client can only come up on this session's socket. That path is empty
    // until launch() has found it.
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("HOME"), m_runtime.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QFile::decodeName(m_socket));
    // foot expects a UTF-8 locale, and no other locale setting is passed on.
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return environment;
}

bool PrivateSway::startRecorder()
{
    const QString dir = m_runtime.path();
    // An earlier recorder's `ready` would end the wait below before the new shell is in raw mode.
    QFile::remove(dir + QStringLiteral("/ready"));
    m_recorder.setProcessEnvironment(clientEnvironment());
    m_recorder.setStandardOutputFile(dir + QStringLiteral("/foot.log"));
    m_recorder.setStandardErrorFile(dir + QStringLiteral("/foot.log"), QIODevice::Append);
    m_recorder.start(executable("foot"),
        { QStringLiteral("--app-id=foot"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty raw -echo && : > \"$0/recorded\" && : > \"$0/ready\" && exec cat >> \"$0/recorded\""),
            dir });
    if (!m_recorder.waitForStarted()) {
        m_error = "foot could not be started: " + m_recorder.errorString().toStdString();
        return false;
    }
    const auto deadline = Clock::now() + startLimit;
    while (Clock::now() < deadline && m_recorder.state() == QProcess::Running) {
        // Both are needed: without `ready` the line may not be raw yet, and without the focus the
        // keys go to another window.
        if (QFile::exists(dir + QStringLiteral("/ready")) && focused(QStringLiteral("foot")))
            return true;
        m_recorder.waitForFinished(int(std::chrono::milliseconds(step).count()));
    }
    QFile log(dir + QStringLiteral("/foot.log"));
    (void)log.open(QIODevice::ReadOnly);
    m_error = "foot did not come up with the focus: " + log.readAll().right(2000).toStdString();
    return false;
}

bool PrivateSway::startWindow(const QString& appId)
{
    // The list owns the process from here on, so the destructor also ends a window that failed to
    // come up. The pointer keeps the QProcess in place when the vector grows.
    auto& window = *m_windows.emplace_back(std::make_unique<QProcess>());
    window.setProcessEnvironment(clientEnvironment());
    window.setStandardOutputFile(QProcess::nullDevice());
    window.setStandardErrorFile(QProcess::nullDevice());
    window.start(executable("foot"),
        { QStringLiteral("--app-id=") + appId, QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("exec cat") });
    if (!window.waitForStarted()) {
        m_error = "foot could not be started: " + window.errorString().toStdString();
        return false;
    }
    const auto deadline = Clock::now() + startLimit;
    while (Clock::now() < deadline && window.state() == QProcess::Running) {
        // The match is by id alone, so `appId` should differ from those of the windows already
        // open, the recorder's "foot" included; an older window with the same id could answer for
        // the new one.
        if (focused(appId))
            return true;
        window.waitForFinished(int(std::chrono::milliseconds(step).count()));
    }
    m_error = "the window " + appId.toStdString() + " did not come up with the focus";
    return false;
}

// Sends the command once for native windows and once for XWayland ones and ignores the answers,
// since one of the two normally matches nothing; the loop below decides. sway reads the value as a
// regular expression, while focused() compares it literally: "a.b" could also focus "axb", but
// then the wait would fail.
bool PrivateSway::focus(const QString& appId)
{
    (void)swaymsg({ QStringLiteral("[app_id=\"%1\"] focus").arg(appId) });
    (void)swaymsg({ QStringLiteral("[class=\"%1\"] focus").arg(appId) });
    const auto deadline = Clock::now() + startLimit;
    while (Clock::now() < deadline) {
        if (focused(appId))
            return true;
        QThread::msleep(std::chrono::milliseconds(step).count());
    }
    m_error = "the window " + appId.toStdString() + " did not take the focus";
    return false;
}

QByteArray PrivateSway::swaymsg(const QStringList& arguments) const
{
    const auto sockets = QDir(m_runtime.path()).entryList({ QStringLiteral("sway-ipc.*.sock") }, QDir::System);
    if (sockets.isEmpty())
        return {};
    QProcess message;
    // The socket is named outright, as this process's own environment does not point to the
    // private sway.
    message.start(executable("swaymsg"),
        QStringList { QStringLiteral("-s"), m_runtime.path() + u'/' + sockets.first() } + arguments);
    if (!message.waitForFinished(5000))
        return {};
    return message.readAllStandardOutput();
}

bool PrivateSway::focused(const QString& appId) const
{
    // If swaymsg fails it gives no bytes, which parse to an empty object and so to "not focused";
    // the callers' loops then ask again.
    const QByteArray tree = swaymsg({ QStringLiteral("-r"), QStringLiteral("-t"), QStringLiteral("get_tree") });
    return focusedWindow(QJsonDocument::fromJson(tree).object(), appId);
}

QByteArray PrivateSway::recorded() const
{
    QFile file(m_runtime.path() + QStringLiteral("/recorded"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool PrivateSway::waitForRecorded(const QByteArray& expected, std::chrono::milliseconds limit) const
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // Read before the deadline is looked at, so even a limit of 0 checks the record once.
        const QByteArray got = recorded();
        if (got == expected)
            return true;
        // Past what is expected, or different already: it will not become it.
        if (got.size() > expected.size() || !expected.startsWith(got) || Clock::now() >= deadline)
            return false;
        QThread::msleep(std::chrono::milliseconds(step).count());
    }
}

void PrivateSway::clearRecorded() const
{
    // The recorder runs on: its cat appends, so later input starts at the beginning of the emptied
    // file.
    QFile file(m_runtime.path() + QStringLiteral("/recorded"));
    (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

} // namespace veltrin::testing
