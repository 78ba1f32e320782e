#pragma once
// DesktopSettings from the XDG desktop portal over the session bus
// (org.freedesktop.portal.Settings): "color-scheme" of the namespace
// "org.freedesktop.appearance" and "enable-animations" of
// "org.gnome.desktop.interface", read once at creation and followed through
// the portal's SettingChanged signal. Without a session bus or a portal both
// read as unknown (no preference, nothing said), never as an error.

#include "platform/ui/DesktopSettings.hpp"

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace veltrin::platform {

class PortalDesktopSettings final : public QObject, public DesktopSettings {
    Q_OBJECT
public:
    PortalDesktopSettings();

    [[nodiscard]] ColorScheme colorScheme() const override { return m_scheme; }
    [[nodiscard]] std::optional<bool> animationsEnabled() const override { return m_animations; }

private Q_SLOTS:
    void settingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void take(const QString& group, const QString& key, const QVariant& value);

    ColorScheme m_scheme = ColorScheme::noPreference;
    std::optional<bool> m_animations;
};

} // namespace veltrin::platform
