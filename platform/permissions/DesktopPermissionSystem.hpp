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
//   (org.a11y.Bus GetAddress gives an address) and posted keys reach the
//   application in front, as `keysReach` says; without one, the display has
//   XTEST (an X11 session). In a Wayland session XWayland's XTEST reaches only
//   X11 windows: there the composition hands the session's own answer (its
//   key poster can post, PosterChoice.hpp's keysReach());
// - desktopRefusal(accessibility): where `keysReach` says the keys do not
//   reach, its words on what the user can do (allow the desktop's dialog,
//   join a group): only the desktop lifts that refusal. Empty on X11, and
//   for the other permissions;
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

#include <functional>
#include <optional>

namespace veltrin::platform {

class DesktopPermissionSystem final : public PermissionSystem {
public:
    // Whether posted keys reach the application in front: none while they
    // do; where they do not, what the user can do about it (never empty).
    // Asked on every read of the Accessibility permission, from any thread.
    using KeysReach = std::function<std::optional<QString>()>;

    // `devices` is the device folder, "/dev" but in tests. An empty
    // `keysReach` asks the display for XTEST.
    explicit DesktopPermissionSystem(KeysReach keysReach = {}, QString devices = QStringLiteral("/dev"));

    [[nodiscard]] bool isGranted(Permission permission) override;
    [[nodiscard]] QString desktopRefusal(Permission permission) override;
    void open(const QUrl& url) override;
    [[nodiscard]] bool openSettings(Permission permission) override;
    [[nodiscard]] bool isSettingsApplication(qint64 pid) override;
    void activateApplication() override;

private:
    KeysReach m_keysReach;
    QString m_devices;
};

} // namespace veltrin::platform
