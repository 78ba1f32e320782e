/*
 * Runs a KWin session on a virtual output, with the desktop portal beside it and a terminal that
 * writes down what is typed into it. start() comes first: it waits for the Wayland socket, tells
 * the session bus about it and then starts the portal. startRecorder() needs that socket, and its
 * shell appends to the file `recorded`, on which recorded(), waitForRecorded() and clearRecorded()
 * work. A start that fails answers false and leaves its reason in m_error.
 */
#include "tests/support/PrivateKwin.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QDBusMetaType>
#include <QStandardPaths>
#include <QThread>

namespace veltrin::testing {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto startLimit = std::chrono::seconds(30); // only bounds a session that never starts
constexpr int step = 5; // milliseconds
const QString portalProgram = QStringLiteral("/usr/libexec/xdg-desktop-portal");
const QString kdeBackEnd = QStringLiteral("/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde");

// Takes the last 1500 bytes; a log that cannot be opened gives an empty string, and the error
// message then ends after its colon.
QString logTail(const QString& path)
{
    QFile log(path);
    (void)log.open(QIODevice::ReadOnly);
    return QString::fromLocal8Bit(log.readAll().right(1500));
}

// Reads the version of the portal's RemoteDesktop interface. An error reply, no reply within 2
// seconds and a version of 0 all count as not offered, so start() can ask again while the portal
// comes up.
bool remoteDesktopOffered()
{
    QDBusMessage get = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.portal.Desktop"),
        QStringLiteral("/org/freedesktop/portal/desktop"), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("Get"));
    get.setArguments({ QStringLiteral("org.freedesktop.portal.RemoteDesktop"), QStringLiteral("version") });
    const QDBusMessage reply = QDBusConnection::sessionBus().call(get, QDBus::Block, 2000);
    return reply.type() == QDBusMessage::ReplyMessage
        && reply.arguments().value(0).value<QDBusVariant>().variant().toUInt() > 0;
}

} // namespace

PrivateKwin::~PrivateKwin()
{
    // KWin goes last, after the programs that use its session.
    for (QProcess* process : { &m_recorder, &m_portal, &m_kwin }) {
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
}

std::string PrivateKwin::missing()
{
    for (const char* program : { "kwin_wayland", "xfce4-terminal" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            return std::string(program) + " is not installed (scripts/deps)";
    }
    if (!QFile::exists(portalProgram) || !QFile::exists(kdeBackEnd))
        return "xdg-desktop-portal and xdg-desktop-portal-kde are not installed (scripts/deps)";
    if (!QDBusConnection::sessionBus().isConnected())
        return "needs the private session bus of its CTest wrapper";
    return {};
}

QProcessEnvironment PrivateKwin::environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
    environment.insert(QStringLiteral("HOME"), m_runtime.path() + QStringLiteral("/home"));
    // Must be the name that start() passes to KWin as --socket.
    environment.insert(QStringLiteral("WAYLAND_DISPLAY"), QStringLiteral("wayland-kde"));
    environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("KDE"));
    environment.insert(QStringLiteral("XDG_SESSION_TYPE"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    environment.insert(QStringLiteral("GDK_BACKEND"), QStringLiteral("wayland"));
    // With DISPLAY left in, a program could open its window on an outer X server.
    environment.remove(QStringLiteral("DISPLAY"));
    return environment;
}

bool PrivateKwin::start()
{
    if (const auto what = missing(); !what.empty()) {
        m_error = what;
        return false;
    }
    const QString dir = m_runtime.path();
    QDir().mkpath(dir + QStringLiteral("/home"));
    const QString kwin = dir + QStringLiteral("/kwin_wayland");
    // QFile::copy does not overwrite, so once the copy exists another start() on the same object
    // stops here.
    if (!QFile::copy(QStandardPaths::findExecutable(QStringLiteral("kwin_wayland")), kwin)) {
        m_error = "kwin_wayland could not be copied";
        return false;
    }
    const QProcessEnvironment env = environment();
    m_kwin.setProcessEnvironment(env);
    m_kwin.setStandardOutputFile(dir + QStringLiteral("/kwin.log"));
    m_kwin.setStandardErrorFile(dir + QStringLiteral("/kwin.log"), QIODevice::Append);
    m_kwin.start(kwin,
        { QStringLiteral("--virtual"), QStringLiteral("--socket"), QStringLiteral("wayland-kde"),
            QStringLiteral("--width"), QStringLiteral("1280"), QStringLiteral("--height"), QStringLiteral("800") });
    const QString socket = dir + QStringLiteral("/wayland-kde");
    // One deadline for KWin and the portal together: if KWin takes 12 seconds to open its socket,
    // at most 18 are left for the portal.
    const auto deadline = Clock::now() + startLimit;
    // waitForFinished() serves as the pause: it returns early when KWin exits and brings state()
    // up to date without an event loop.
    while (!QFile::exists(socket) && Clock::now() < deadline && m_kwin.state() != QProcess::NotRunning)
        m_kwin.waitForFinished(step);
    if (!QFile::exists(socket)) {
        m_error = "KWin did not open its socket: " + logTail(dir + QStringLiteral("/kwin.log")).toStdString();
        return false;
    }
    m_socket = QFile::encodeName(socket);

    // The portal's back end is started by the bus, with the bus's environment.
    qDBusRegisterMetaType<QMap<QString, QString>>();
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
    // The portal starts only after the bus has the new environment, since a back end activated
    // earlier would not know this session's display.
    m_portal.setProcessEnvironment(env);
    m_portal.setStandardOutputFile(dir + QStringLiteral("/portal.log"));
    m_portal.setStandardErrorFile(dir + QStringLiteral("/portal.log"), QIODevice::Append);
    m_portal.start(portalProgram, {});
    // Right after start() the state may still be Starting, so the test is against NotRunning and
    // not for Running.
    while (Clock::now() < deadline && m_portal.state() != QProcess::NotRunning) {
        if (remoteDesktopOffered())
            return true;
        m_portal.waitForFinished(50);
    }
    m_error = "the portal offers no RemoteDesktop: " + logTail(dir + QStringLiteral("/portal.log")).toStdString();
    return false;
}

bool PrivateKwin::startRecorder()
{
    const QString dir = m_runtime.path();
    m_recorder.setProcessEnvironment(environment());
    m_recorder.setStandardOutputFile(dir + QStringLiteral("/terminal.log"));
    m_recorder.setStandardErrorFile(dir + QStringLiteral("/terminal.log"), QIODevice::Append);
    // --disable-server keeps the window in this process, so m_recorder's state is the window's.
    // The folder follows the script and becomes its $0. The shell goes raw and empties the record
    // before it creates `ready`, so what is typed after that is neither altered by the terminal
    // line nor truncated away.
    m_recorder.start(QStandardPaths::findExecutable(QStringLiteral("xfce4-terminal")),
        { QStringLiteral("--disable-server"), QStringLiteral("-x"), QStringLiteral("sh"), QStringLiteral("-c"),
            QStringLiteral("stty raw -echo && : > \"$0/recorded\" && : > \"$0/ready\" && exec cat >> \"$0/recorded\""),
            dir });
    const auto deadline = Clock::now() + startLimit;
    while (Clock::now() < deadline && m_recorder.state() != QProcess::NotRunning) {
        if (QFile::exists(dir + QStringLiteral("/ready")))
            return true;
        m_recorder.waitForFinished(step);
    }
    m_error = "the terminal did not come up: " + logTail(dir + QStringLiteral("/terminal.log")).toStdString();
    return false;
}

QByteArray PrivateKwin::recorded() const
{
    QFile file(m_runtime.path() + QStringLiteral("/recorded"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

void PrivateKwin::clearRecorded() const
{
    // cat has the file open for appending, so its next write lands at byte 0 of the emptied file.
    // Opened with a plain > it would go on at its old offset and leave a gap of zeros.
    QFile file(m_runtime.path() + QStringLiteral("/recorded"));
    (void)file.open(QIODevice::WriteOnly | QIODevice::Truncate);
}

bool PrivateKwin::waitForRecorded(const QByteArray& expected, std::chrono::milliseconds limit) const
{
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const QByteArray got = recorded();
        if (got == expected)
            return true;
        // Gives up early once the record can no longer become `expected`: for "abc", a record of
        // "ab" waits on, while "abx" and "abcd" answer false at once.
        if (got.size() > expected.size() || !expected.startsWith(got) || Clock::now() >= deadline)
            return false;
        QThread::msleep(step);
    }
}

} // namespace veltrin::testing
