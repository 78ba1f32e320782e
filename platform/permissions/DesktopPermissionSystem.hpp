#pragma once
// PermissionSystem on a Linux desktop.
//
// Its answers:
// - camera: some /dev/video* device opens and can capture video, or there
//   is no camera at all (no video node, or only nodes that open and capture
//   nothing): a permission for a device the computer lacks can never be
//   given, so it does not hold the user back. A node that is there but does
//   not open is a refusal;
// - microphone: a sound server (PipeWire or PulseAudio) is listening for this
//   user, or some ALSA capture device (/dev/snd/pcmC*D*c) opens, or there is
//   neither a sound server nor an ALSA capture node;
// - accessibility: the accessibility bus answers on the session bus
//   (org.a11y.Bus GetAddress gives an address) and the display has XTEST;
// - the settings application: the process is one of the desktops' settings
//   programs (by its executable name, SettingsPrograms.hpp);
// - openSettings(): the settings program SettingsPrograms chooses for
//   XDG_CURRENT_DESKTOP among the executables on PATH, started through
//   Launcher::shared() with its argument list (never a shell); false when
//   none is installed or it cannot be started;
// - open(): QDesktopServices::openUrl, which opens the URL when the desktop
//   has a handler for it;
// - activateApplication(): raises and activates this application's visible
//   windows (main thread).

#include "platform/permissions/PermissionSystem.hpp"

#include <QString>

namespace veltrin::platform {

class DesktopPermissionSystem final : public PermissionSystem {
public:
    // `devices` is the device folder, "/dev" but in tests.
    explicit DesktopPermissionSystem(QString devices = QStringLiteral("/dev"));

    [[nodiscard]] bool isGranted(Permission permission) override;
    void open(const QUrl& url) override;
    [[nodiscard]] bool openSettings(Permission permission) override;
    [[nodiscard]] bool isSettingsApplication(qint64 pid) override;
    void activateApplication() override;

private:
    QString m_devices;
};

} // namespace veltrin::platform
