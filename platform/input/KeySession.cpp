/*
 * Gathers what the session offers into one plain value: probe() reads three environment variables,
 * and for a Wayland session goes on to ask the portal for its interface versions and to count the
 * input devices. current() runs the probe once and keeps the result, while portal() and describe()
 * only read it.
 */
#include "platform/input/KeySession.hpp"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>

namespace veltrin::platform {
namespace {

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");

} // namespace

const QString KeySession::globalShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString KeySession::remoteDesktop = QStringLiteral("org.freedesktop.portal.RemoteDesktop");

std::map<QString, uint> KeySession::offeredPortals()
{
    std::map<QString, uint> offered;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return offered;
    for (const QString& interface : { globalShortcuts, remoteDesktop }) {
        QDBusMessage get = QDBusMessage::createMethodCall(
            portalService, portalPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        get << interface << QStringLiteral("version");
        // The portal may be started by this call (bus activation): it gets a while.
        const QDBusMessage reply = bus.call(get, QDBus::Block, 3000);
        // The property comes wrapped in a variant, hence the two unwrapping steps. An error other
        // than the two named below leaves this interface out, and the loop goes on to the next.
        if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
            offered[interface] = reply.arguments().constFirst().value<QDBusVariant>().variant().toUInt();
        else if (reply.errorName() == QLatin1StringView("org.freedesktop.DBus.Error.ServiceUnknown")
            || reply.errorName() == QLatin1StringView("org.freedesktop.DBus.Error.NoReply"))
            break; // no portal at all: the next question would wait as long
    }
    return offered;
}

KeySession KeySession::probe()
{
    KeySession session;
    session.sessionType = qEnvironmentVariable("XDG_SESSION_TYPE");
    session.waylandDisplay = qEnvironmentVariable("WAYLAND_DISPLAY");
    session.display = qEnvironmentVariable("DISPLAY");
    session.kind = sessionKindOf(session.sessionType, session.waylandDisplay, session.display);
    // Outside Wayland the portal is not asked and no device is counted: the map stays empty and
    // both counts 0, which says nothing about what exists.
    if (session.kind != Kind::wayland)
        return session;
    session.portals = offeredPortals();
    // QDir::System is needed because device nodes are not regular files and would be left out
    // otherwise.
    const QStringList names = QDir(QStringLiteral("/dev/input")).entryList({ QStringLiteral("event*") }, QDir::System);
    session.devices = int(names.size());
    for (const QString& name : names) {
        // access() tests the permission without opening the device.
        if (access(QFile::encodeName(QStringLiteral("/dev/input/") + name).constData(), R_OK) == 0)
            ++session.keyboards;
    }
    return session;
}

const KeySession& KeySession::current()
{
    // Threads that arrive during the first probe wait for it. Later changes to the environment or
    // the devices do not show here.
    static const KeySession session = probe();
    return session;
}

uint KeySession::portal(const QString& interface) const
{
    const auto found = portals.find(interface);
    return found == portals.end() ? 0 : found->second;
}

QString KeySession::describe() const
{
    QStringList portalText;
    // Keeps the part after the last dot: version 1 of the shortcuts interface reads
    // "GlobalShortcuts 1".
    for (const auto& [interface, version] : portals)
        portalText << QStringLiteral("%1 %2").arg(interface.section(u'.', -1)).arg(version);
    const QString kindText = kind == Kind::x11 ? QStringLiteral("X11")
        : kind == Kind::wayland                ? QStringLiteral("Wayland")
                                               : QStringLiteral("no display");
    return QStringLiteral("%1 session (XDG_SESSION_TYPE=%2, WAYLAND_DISPLAY=%3, DISPLAY=%4); portal: %5; input "
                          "devices readable: %6 of %7")
        .arg(kindText, sessionType, waylandDisplay, display,
            portalText.isEmpty() ? QStringLiteral("none") : portalText.join(QStringLiteral(", ")))
        .arg(keyboards)
        .arg(devices);
}

} // namespace veltrin::platform
