#pragma once
// What the application's permissions (app/permissions: Permission, Trust)
// read of the desktop and hand to it: the one seam between them and the
// system, so tests replace the desktop with a fake.
//
// PermissionSystem::shared() is the desktop (DesktopPermissionSystem.hpp)
// unless a test replaced it. Every member may be called from any thread and
// never throws; a failure to find out reads as "not granted" or "not the
// settings application", and a failure to open a URL or to activate is not
// reported.

#include <QString>
#include <QUrl>

namespace veltrin::platform {

// The system permissions the application needs; their texts and raw values
// are the application's (app/permissions/Permission.hpp).
enum class Permission { camera, microphone, accessibility };

class PermissionSystem {
public:
    virtual ~PermissionSystem();

    [[nodiscard]] virtual bool isGranted(Permission permission) = 0;
    // Where `permission` is refused and only the desktop can lift the refusal
    // (no guide or settings panel of the program's helps), what the user can
    // do about it, in words for them; empty while it is granted or while
    // asking can help. This default answers empty.
    [[nodiscard]] virtual QString desktopRefusal(Permission permission);
    virtual void open(const QUrl& url) = 0;
    // Starts the desktop's own settings program at the panel where the user
    // changes this permission's devices; answers whether a program started.
    // This default starts nothing (a system without a settings program).
    [[nodiscard]] virtual bool openSettings(Permission permission);
    [[nodiscard]] virtual bool isSettingsApplication(qint64 pid) = 0;
    virtual void activateApplication() = 0;

    [[nodiscard]] static PermissionSystem& shared();
    // nullptr puts the desktop back; `system` must outlive its use.
    static void setShared(PermissionSystem* system);
};

} // namespace veltrin::platform
