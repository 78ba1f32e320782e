/*
 * Asks the desktop portal for the colour scheme and the animation switch with two blocking calls
 * at construction, then keeps both current from its change signal. Every value that arrives, read
 * or signalled, goes through unwrapped() to strip its D-Bus wrapping and then take(), the one
 * place that writes the two fields. Only settingChanged() notifies observers; the constructor
 * fills the fields silently.
 */
#include "platform/ui/PortalDesktopSettings.hpp"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>

namespace veltrin::platform {
namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");

// The portal wraps values in one or two variants depending on its version.
QVariant unwrapped(QVariant value)
{
    // Each turn removes one layer, so a number inside two variants and one inside a single variant
    // both come out as the plain number.
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    if (value.metaType() == QMetaType::fromType<QDBusArgument>()) {
        QDBusVariant inner;
        value.value<QDBusArgument>() >> inner;
        value = inner.variant();
    }
    return value;
}

QVariant read(const QString& group, const QString& key)
{
    auto call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Read"));
    call << group << key;
    // Blocks the calling thread for at most 1000 ms; an error or a timeout ends as an invalid
    // QVariant, which take() ignores.
    const QDBusMessage reply = QDBusConnection::sessionBus().call(call, QDBus::Block, 1000);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return {};
    return unwrapped(reply.arguments().constFirst());
}

} // namespace

PortalDesktopSettings::PortalDesktopSettings()
{
    auto bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    take(appearanceGroup, QStringLiteral("color-scheme"), read(appearanceGroup, QStringLiteral("color-scheme")));
    take(
        interfaceGroup, QStringLiteral("enable-animations"), read(interfaceGroup, QStringLiteral("enable-animations")));
    bus.connect(service, path, interface, QStringLiteral("SettingChanged"), this,
        SLOT(settingChanged(QString, QString, QDBusVariant)));
}

void PortalDesktopSettings::settingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    // The signal comes for other settings too, and take() skips those; comparing both fields
    // before and after keeps observers from being called for nothing.
    const auto before = std::pair(m_scheme, m_animations);
    take(group, key, unwrapped(value.variant()));
    if (before != std::pair(m_scheme, m_animations))
        notify();
}

void PortalDesktopSettings::take(const QString& group, const QString& key, const QVariant& value)
{
    if (!value.isValid())
        return;
    if (group == appearanceGroup && key == QLatin1StringView("color-scheme")) {
        // 1 is dark and 2 is light; 0, any other number, or a value toUInt() cannot convert and so
        // turns into 0, means no preference.
        const uint scheme = value.toUInt();
        m_scheme = scheme == 1 ? ColorScheme::preferDark
            : scheme == 2      ? ColorScheme::preferLight
                               : ColorScheme::noPreference;
    } else if (group == interfaceGroup && key == QLatin1StringView("enable-animations")) {
        m_animations = value.toBool();
    }
}

} // namespace veltrin::platform
