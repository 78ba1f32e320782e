/*
 * Runs a private desktop session for a test, on sway, KDE, GNOME or a bare X server with openbox,
 * and starts a terminal or an editor in it whose input the test can read back. start() has to
 * succeed first: it brings up the desktop, hands its environment to the session bus where needed,
 * and opens the accessibility bus connection that focus checks and editor reads go through.
 * Terminal input comes from a file the terminal's shell writes, editor text from the accessibility
 * tree. Reasons for failure are kept by fail(), and the destructor stops the programs.
 */
#include "tests/support/WaylandSession.hpp"

#include "tests/support/AccessibilityTree.hpp"
#include "tests/support/EventLoop.hpp"
#include "tests/support/MutterKeyboard.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <csignal>

namespace veltrin::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto startLimit = std::chrono::seconds(60); // only bounds a client that never comes up
constexpr int step = 5; // milliseconds
const QString launcher = QStringLiteral("/usr/libexec/at-spi-bus-launcher");

// The last 1500 bytes of a log, to be put into an error message. A log that cannot be opened gives
// an empty text, so the open's result is not needed.
QString logTail(const QString& path)
{
    QFile log(path);
    (void)log.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(log.readAll().right(1500));
}

// Asks the process to end and kills it if it has not done so within 5 seconds. A process that was
// never started returns at once, so the destructor can call this after a start that failed
// halfway.
void stop(QProcess& process)
{
    if (process.state() == QProcess::NotRunning)
        return;
    process.terminate();
    if (!process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Ends the desktop portal (and its back ends and document store) that the
// bus started for an earlier session of this process: it would answer this
// session's programs with that session's environment. Waits until each name
// is free again.
void endPortals()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    // A failed call gives no list with portal names in it, so the loop below then ends nothing.
    const QDBusMessage names = bus.call(
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListNames")),
        QDBus::Block, 2000);
    QStringList ended;
    for (const QString& name : names.arguments().value(0).toStringList()) {
        if (!name.startsWith(u"org.freedesktop.portal.") && !name.startsWith(u"org.freedesktop.impl.portal."))
            continue;
        QDBusMessage owner = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
            QStringLiteral("GetConnectionUnixProcessID"));
        owner.setArguments({ name });
        const QDBusMessage pid = bus.call(owner, QDBus::Block, 2000);
        // A reply without a usable number reads as 0, and kill() with 0 would signal the test's
        // whole process group; 1 is the init process. Both are kept out.
        if (pid.type() == QDBusMessage::ReplyMessage && pid.arguments().value(0).toUInt() > 1) {
            ::kill(static_cast<pid_t>(pid.arguments().value(0).toUInt()), SIGTERM);
            ended.append(name);
        }
    }
    // One deadline covers all names together, so the wait takes about 10 seconds at most however
    // many portals there were. After that the session starts anyway.
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    for (const QString& name : ended) {
        while (bus.interface()->isServiceRegistered(name) && Clock::now() < deadline)
            QThread::msleep(step);
    }
}

} // namespace

const char* nameOf(WaylandDesktop desktop)
{
    switch (desktop) {
    case WaylandDesktop::sway:
        return "sway";
    case WaylandDesktop::kde:
        return "kde";
    case WaylandDesktop::gnome:
        return "gnome";
    case WaylandDesktop::x11:
        return "x11";
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new desktop gets no name here.
    return "";
}

WaylandSession::WaylandSession(WaylandDesktop desktop)
    : m_desktop(desktop)
{
}

// The connection goes before the bus it leads to, and the client programs before the window
// manager. The desktop itself is a member and so ends after this body, when its clients are gone.
// The name is empty when start() did not get as far as the connection.
WaylandSession::~WaylandSession()
{
    if (!m_busName.isEmpty())
        QDBusConnection::disconnectFromBus(m_busName);
    stop(m_editor);
    stop(m_terminal);
    stop(m_accessibility);
    stop(m_windowManager);
}

// Returns the first thing found missing, or an empty text when the session can run. Each check is
// made only while nothing was found before it, so the order decides which reason is told. Of the
// terminals and editors only the default ones are looked for: foot, xterm and featherpad are not,
// nor is xprop.
std::string WaylandSession::missing(WaylandDesktop desktop)
{
    std::string what;
    if (desktop == WaylandDesktop::sway) {
        what = PrivateSway::missing();
        if (what.empty() && QStandardPaths::findExecutable(QStringLiteral("Xwayland")).isEmpty())
            what = "Xwayland is not installed (scripts/deps)";
        if (what.empty() && QStandardPaths::findExecutable(QStringLiteral("xhost")).isEmpty())
            what = "xhost is not installed (scripts/deps)";
    } else if (desktop == WaylandDesktop::x11) {
        for (const char* program : { "Xvfb", "openbox" }) {
            if (what.empty() && QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                what = std::string(program) + " is not installed (scripts/deps)";
        }
    } else {
        what = PrivateDesktop::missing(
            desktop == WaylandDesktop::kde ? PrivateDesktop::Desktop::kde : PrivateDesktop::Desktop::gnome);
    }
    for (const char* program : { "xfce4-terminal", "mousepad" }) {
        if (what.empty() && QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            what = std::string(program) + " is not installed (scripts/deps)";
    }
    if (what.empty() && !QFile::exists(launcher))
        what = "at-spi2-core is not installed (scripts/deps)";
    if (what.empty() && qgetenv("VELTRIN_TEST_KEYRING") != "private")
        what = "needs the private session bus and keyring of with-test-keyring.sh";
    return what;
}

// Always returns false, so a caller can record the reason and leave in one statement, as in
// "return fail(...)" or "ok || fail(...)". The end of the log is read now, at the time of the
// failure.
bool WaylandSession::fail(std::string why, const QString& log)
{
    m_error = std::move(why);
    if (!log.isEmpty())
        m_error += ": " + logTail(log).toStdString();
    return false;
}

// The folder for the session's sockets, logs and typed text. It may be asked for only once start()
// has made the desktop: before that none of the three pointers is set and the last one would be
// followed.
QString WaylandSession::runtime() const
{
    if (m_x11)
        return m_x11Runtime.path();
    return m_sway ? m_sway->runtime() : m_plasmaOrGnome->runtime();
}

bool WaylandSession::start()
{
    if (const auto what = missing(m_desktop); !what.empty())
        return fail(what);
    // Done before any program of this session runs, so that none can reach a portal of the session
    // before it.
    endPortals();
    if (m_desktop == WaylandDesktop::sway) {
        m_sway = std::make_unique<PrivateSway>();
        if (!m_sway->start(true))
            return fail(m_sway->error());
    } else if (m_desktop == WaylandDesktop::x11) {
        m_x11 = std::make_unique<PrivateXServer>();
        if (!m_x11->start())
            return fail(m_x11->error());
        // The X server has to be up by now, as the environment takes DISPLAY from it.
        // waitForStarted() tells only that openbox was launched, not that it manages windows yet.
        m_windowManager.setProcessEnvironment(clientEnvironment());
        m_windowManager.start(QStandardPaths::findExecutable(QStringLiteral("openbox")), {});
        if (!m_windowManager.waitForStarted())
            return fail("openbox did not start");
    } else {
        m_plasmaOrGnome = std::make_unique<PrivateDesktop>(
            m_desktop == WaylandDesktop::kde ? PrivateDesktop::Desktop::kde : PrivateDesktop::Desktop::gnome, true);
        if (!m_plasmaOrGnome->start())
            return fail(m_plasmaOrGnome->error());
    }
    // Comes before the accessibility launcher and any client, so that services the bus starts on
    // their behalf already get this session's displays.
    if ((m_sway || m_x11) && !handEnvironmentToBus())
        return false;
    // GNOME's session has its accessibility bus already (its dialog is answered through it).
    const auto deadline = Clock::now() + startLimit;
    if (!atspi::accessibilityBusUp()) {
        const QString log = runtime() + QStringLiteral("/accessibility.log");
        m_accessibility.setProcessEnvironment(clientEnvironment());
        m_accessibility.setStandardOutputFile(log);
        m_accessibility.setStandardErrorFile(log, QIODevice::Append);
        // With this option the launcher starts the accessibility bus at once instead of waiting
        // for a program to ask for it.
        m_accessibility.start(launcher, { QStringLiteral("--launch-immediately") });
        // waitForFinished() serves as a short sleep that ends early when the launcher exits. It
        // also brings state() up to date, which would otherwise need a running event loop.
        while (
            !atspi::accessibilityBusUp() && Clock::now() < deadline && m_accessibility.state() != QProcess::NotRunning)
            m_accessibility.waitForFinished(step);
        // The loop also ends on the deadline or on the launcher's exit, so the bus itself is asked
        // once more.
        if (!atspi::accessibilityBusUp())
            return fail("the accessibility bus did not start", log);
    }
    // The object's address makes the name unique among living sessions, since Qt keeps connections
    // by name for the whole process. It is stored before connecting, so the destructor drops a
    // connection that failed as well.
    m_busName = QStringLiteral("veltrin-session-accessibility-%1").arg(quintptr(this));
    if (!QDBusConnection::connectToBus(atspi::accessibilityAddress(), m_busName).isConnected())
        return fail("the accessibility bus takes no connection");
    return true;
}

// As a session's start does (sway's configuration runs
// dbus-update-activation-environment): the services the bus starts, a
// desktop portal among them, run in the session.
bool WaylandSession::handEnvironmentToBus()
{
    // Without this Qt cannot write a map of strings into a D-Bus message. Registering it again for
    // a later session does no harm.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    const QProcessEnvironment environment = clientEnvironment();
    QMap<QString, QString> activation;
    // A variable the session lacks is sent as an empty text rather than left out: the bus keeps
    // what it was given before, so an X11 session following a sway one has to overwrite
    // WAYLAND_DISPLAY.
    for (const QString& name :
        { QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("DISPLAY"), QStringLiteral("XDG_CURRENT_DESKTOP"),
            QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("XDG_RUNTIME_DIR") })
        activation.insert(name, environment.value(name));
    QDBusMessage update = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus"),
        QStringLiteral("UpdateActivationEnvironment"));
    update.setArguments({ QVariant::fromValue(activation) });
    // The reply is waited for, because a service started before the bus has taken the variables
    // would miss them.
    if (QDBusConnection::sessionBus().call(update, QDBus::Block, 5000).type() != QDBusMessage::ReplyMessage)
        return fail("the session bus took no activation environment");
    return true;
}

// Starts from the test process's environment and replaces what ties it to a display. DISPLAY and
// XAUTHORITY are removed first and set again only from the session's own values, so its programs
// cannot open windows on the desktop the tests were started from.
QProcessEnvironment WaylandSession::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime());
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("XAUTHORITY"));
    // The tests' own rendering choices are no session's.
    for (const char* name : { "QT_QPA_PLATFORM", "QT_QUICK_BACKEND", "GDK_BACKEND" })
        environment.remove(QString::fromLatin1(name));
    if (m_x11) {
        // Replaces the "wayland" set above for the other desktops.
        environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("x11"));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("openbox"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_x11->display()));
    } else if (m_sway) {
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QFile::decodeName(m_sway->socket()));
        environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_sway->x11Display()));
    } else {
        const bool kde = m_desktop == WaylandDesktop::kde;
        environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QFile::decodeName(m_plasmaOrGnome->socket()));
        environment.insert(
            QStringLiteral("XDG_CURRENT_DESKTOP"), kde ? QStringLiteral("KDE") : QStringLiteral("GNOME"));
        // Without an X11 display in the session, DISPLAY stays removed and X11 programs find no
        // server. The authority file matters only together with a display.
        if (!m_plasmaOrGnome->x11Display().isEmpty()) {
            environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_plasmaOrGnome->x11Display()));
            if (!m_plasmaOrGnome->x11Authority().isEmpty())
                environment.insert(QStringLiteral("XAUTHORITY"), QFile::decodeName(m_plasmaOrGnome->x11Authority()));
        }
    }
    return environment;
}

QProcessEnvironment WaylandSession::clientEnvironment() const
{
    // The local variable hides the method of the same name, hence this->. GDK_BACKEND was taken
    // out there and is set here to the session's own kind, so GTK programs do not pick another.
    QProcessEnvironment environment = this->environment();
    environment.insert(QStringLiteral("GDK_BACKEND"), m_x11 ? QStringLiteral("x11") : QStringLiteral("wayland"));
    environment.insert(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    return environment;
}

// An X server has no compositor process, so the window manager's id stands in for it; it is 0 when
// openbox is not running.
qint64 WaylandSession::compositorId() const
{
    if (m_x11)
        return m_windowManager.processId();
    return m_sway ? m_sway->processId() : m_plasmaOrGnome->compositorId();
}

// False on sway and X11, which have no PrivateDesktop, and before start() has made one.
bool WaylandSession::allowRemoteDesktop()
{
    return m_plasmaOrGnome && m_plasmaOrGnome->allowRemoteDesktop();
}

bool WaylandSession::focusedOnBus(qint64 pid)
{
    // Picks up the connection start() opened under this name; it does not open a new one.
    const QDBusConnection bus(m_busName);
    return atspi::focusedIn(bus, pid).has_value();
}

namespace {

// The process of the window the window manager of X display `display` names
// active (_NET_ACTIVE_WINDOW, _NET_WM_PID); none while it names none.
std::optional<qint64> activeWindowProcess(const QByteArray& display)
{
    // xprop is told the display by argument, as the test process's own DISPLAY is another or none.
    // If it is missing or hangs, the output is empty and the callers below read that as no answer.
    const auto ask = [&](const QStringList& arguments) {
        QProcess xprop;
        xprop.start(QStringLiteral("xprop"),
            QStringList { QStringLiteral("-display"), QString::fromLatin1(display) } + arguments);
        xprop.waitForFinished(5000);
        return QString::fromLatin1(xprop.readAllStandardOutput());
    };
    // "_NET_ACTIVE_WINDOW(WINDOW): window id # 0x400022"
    const QString window = ask({ QStringLiteral("-root"), QStringLiteral("_NET_ACTIVE_WINDOW") })
                               .section(QLatin1Char('#'), 1)
                               .section(QLatin1Char(','), 0, 0)
                               .trimmed();
    // When the property is not set, xprop's answer has no '#', so the text is empty; a window id
    // of 0x0 means that no window is active.
    if (window.isEmpty() || window == QLatin1String("0x0"))
        return std::nullopt;
    // "_NET_WM_PID(CARDINAL) = 1234"
    bool ok = false;
    const qint64 pid = ask({ QStringLiteral("-id"), window, QStringLiteral("_NET_WM_PID") })
                           .section(QLatin1Char('='), 1)
                           .trimmed()
                           .toLongLong(&ok);
    // A window without _NET_WM_PID gives an answer without '=', so the conversion fails and there
    // is no process to name.
    return ok ? std::optional<qint64>(pid) : std::nullopt;
}

} // namespace

// Starts a terminal whose shell appends each byte typed to the file "typed", and returns once
// typing will reach it. The shell switches the terminal to raw mode first, so keys arrive one by
// one without waiting for Enter, and creates "typed-ready" last.
bool WaylandSession::startTerminal(Terminal terminal, const QString& footAppId)
{
    const QString dir = runtime();
    // A file left by an earlier terminal of this session would make the new one look ready at
    // once.
    QFile::remove(dir + QStringLiteral("/typed-ready"));
    m_terminal.setProcessEnvironment(clientEnvironment());
    m_terminal.setStandardOutputFile(dir + QStringLiteral("/terminal.log"));
    m_terminal.setStandardErrorFile(dir + QStringLiteral("/terminal.log"), QIODevice::Append);
    // A terminal may still be setting its pty's modes as the shell starts:
    // stty then finds them changed under it and fails, and is run again.
    const QString shell = QStringLiteral("exec 2>> \"$0/terminal.log\"; n=0; until stty raw -echo; do "
                                         "n=$((n + 1)); [ $n -lt 20 ] || exit 1; sleep 0.05; done; "
                                         ": > \"$0/typed\" && : > \"$0/typed-ready\" && exec cat >> \"$0/typed\"");
    // The folder follows the script as sh's next argument and so becomes $0 in it, which keeps its
    // path out of the script's quoting. --disable-server keeps xfce4-terminal from handing its
    // window to a running instance: the focus check looks for the process started here.
    if (terminal == Terminal::xterm)
        m_terminal.start(QStandardPaths::findExecutable(QStringLiteral("xterm")),
            { QStringLiteral("-e"), QStringLiteral("sh"), QStringLiteral("-c"), shell, dir });
    else if (terminal == Terminal::foot)
        m_terminal.start(QStandardPaths::findExecutable(QStringLiteral("foot")),
            { QStringLiteral("--app-id=") + footAppId, QStringLiteral("sh"), QStringLiteral("-c"), shell, dir });
    else
        m_terminal.start(QStandardPaths::findExecutable(QStringLiteral("xfce4-terminal")),
            { QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("sh"), QStringLiteral("-c"),
                shell, dir });
    const auto deadline = Clock::now() + startLimit;
    // foot and xterm are not on the accessibility bus: their shell reading is
    // all there is to wait for, and the compositor's focus: on sway as sway
    // tells it (each starts its shell before its window is mapped), on GNOME
    // as a key typed arrives.
    while (Clock::now() < deadline && m_terminal.state() != QProcess::NotRunning) {
        // The GTK terminal also has to hold the focus on the accessibility bus, and then nothing
        // more is needed. The other two go on to the check of their desktop below.
        if (QFile::exists(dir + QStringLiteral("/typed-ready"))
            && (terminal != Terminal::gtk || focusedOnBus(m_terminal.processId()))) {
            if (terminal == Terminal::gtk)
                return true;
            if (m_sway)
                return m_sway->focus(terminal == Terminal::foot ? footAppId : QStringLiteral("XTerm"));
            // Leaving the loop here leads to the failure at the end, with the terminal's log.
            if (m_desktop == WaylandDesktop::gnome && !typedReachesTerminal(deadline))
                break;
            // The window manager names the terminal active after its shell
            // started: a take pressed before would be told another window.
            if (m_x11)
                return waitUntil([this] { return activeWindowProcess(m_x11->display()) == m_terminal.processId(); },
                           std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()))
                    || fail("the window manager did not make the terminal active");
            // On KDE the shell's ready file is the only sign for foot and xterm.
            return true;
        }
        m_terminal.waitForFinished(20);
    }
    return fail("the terminal did not come up with the focus", dir + QStringLiteral("/terminal.log"));
}

// Proves the focus by typing: presses p until one lands in the terminal's file, then s to mark the
// end, and empties the file. If the first p went to another window and two more arrived, the file
// reads "pps" before it is cleared.
bool WaylandSession::typedReachesTerminal(Clock::time_point deadline)
{
    MutterKeyboard keys(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!keys.isReady())
        return false;
    // A key pressed while another window has the focus goes there: pressed
    // again until one arrives.
    for (;;) {
        keys.press(XKB_KEY_p);
        // A second is given before the next press, so a slow key is not taken for a lost one too
        // soon.
        if (waitUntil([this] { return !typedInTerminal().isEmpty(); }, std::chrono::seconds(1)))
            break;
        if (Clock::now() >= deadline)
            return false;
    }
    // Keys reach the window in the order they are pressed: once the last
    // one is in, no probe is still on its way.
    keys.press(XKB_KEY_s);
    const bool synced = waitUntil([this] { return typedInTerminal().endsWith('s'); },
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
    // The probes are removed whether or not the s came, so a test does not find them in front of
    // its own text.
    clearTerminal();
    return synced;
}

QByteArray WaylandSession::typedInTerminal() const
{
    QFile file(runtime() + QStringLiteral("/typed"));
    // A missing file reads as nothing typed, so this can be polled before the shell has made it.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Empties the file while the shell's cat still has it open. cat was started with >>, so its next
// write goes to the new end, at 0; with a plain > it would go on at its old offset and leave a gap
// of zero bytes.
void WaylandSession::clearTerminal() const
{
    QFile file(runtime() + QStringLiteral("/typed"));
    (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool WaylandSession::waitForTerminal(const QByteArray& expected, std::chrono::milliseconds limit) const
{
    return waitForBytes([this] { return typedInTerminal(); }, expected, limit);
}

bool WaylandSession::focus(const QString& appId)
{
    if (!m_sway)
        return fail("only sway is told which window takes the focus");
    return m_sway->focus(appId) || fail(m_sway->error());
}

// Starts an editor with an empty document and returns once that document has the focus on the
// accessibility bus.
bool WaylandSession::startEditor(Editor editor)
{
    const QString dir = runtime();
    const QString log = dir + QStringLiteral("/editor.log");
    // A home of its own: an editor restores the last session's documents otherwise.
    QDir().mkpath(dir + QStringLiteral("/editor-home"));
    QProcessEnvironment environment = clientEnvironment();
    // The two XDG folders are set as well, because values inherited from the test process would
    // win over HOME.
    environment.insert(QStringLiteral("HOME"), dir + QStringLiteral("/editor-home"));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir + QStringLiteral("/editor-home/config"));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), dir + QStringLiteral("/editor-home/data"));
    if (editor == Editor::qt) {
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
        // Qt otherwise builds its accessibility tree only when the desktop reports an assistive
        // program, and the editor's text could not be read.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    }
    m_editor.setProcessEnvironment(environment);
    m_editor.setStandardOutputFile(log);
    m_editor.setStandardErrorFile(log, QIODevice::Append);
    const bool qt = editor == Editor::qt;
    // Both options keep the window in the process started here instead of one already running;
    // editorText() looks for the focus by this process's id.
    m_editor.start(QStandardPaths::findExecutable(qt ? QStringLiteral("featherpad") : QStringLiteral("mousepad")),
        { qt ? QStringLiteral("--standalone") : QStringLiteral("--disable-server") });
    const auto deadline = Clock::now() + startLimit;
    while (Clock::now() < deadline && m_editor.state() != QProcess::NotRunning) {
        // An empty text equals QString(), but no value at all does not: the loop goes on until the
        // focused element is there and its text is empty.
        if (editorText() == QString())
            return true;
        m_editor.waitForFinished(20);
    }
    return fail("the editor did not come up with the focus", log);
}

// No value means that nothing in the editor has the focus or that its text was not given, which
// differs from an empty document.
std::optional<QString> WaylandSession::editorText()
{
    const QDBusConnection bus(m_busName);
    const auto focused = atspi::focusedIn(bus, m_editor.processId());
    return focused ? atspi::textOf(bus, *focused) : std::nullopt;
}

// Waits while the text is still a beginning of what is expected and gives up at once when it can
// no longer become that by typing on. For "hello", "hel" goes on waiting while "help" and "hello!"
// return false. A lost focus gives no text and is waited out until the limit.
bool WaylandSession::waitForEditor(const QString& expected, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const std::optional<QString> got = editorText();
        if (got == expected)
            return true;
        // The deadline is looked at after the comparison, so even a limit of zero gets one full
        // read.
        if ((got && (got->size() > expected.size() || !expected.startsWith(*got))) || Clock::now() >= deadline)
            return false;
        QThread::msleep(step);
    }
}

} // namespace veltrin::testing
