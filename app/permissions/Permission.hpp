#pragma once
// The three system permissions the application needs: the camera (lip
// reading), the microphone (speech) and Accessibility (typing into other
// applications). Each has the texts and symbol the onboarding and the
// settings page show, a raw value that is a stable identifier (user-defaults
// key of the chosen capture device, the telemetry property "permission"), a
// granted state read from the system on every call, and a request.
//
// On this desktop there is no per-application grant for the camera or the
// microphone: a permission is granted when a device of that kind can be
// opened, and never "undecided", so no system prompt exists. Accessibility is
// granted when the accessibility bus answers and the paste keys reach the
// application in front: on X11 the display has XTest; in a Wayland session
// the session's key poster can post (as the composition root hands it).
// Where only the desktop can lift a refusal (a Wayland session whose key
// poster cannot post: the desktop's dialog is not yet allowed, nothing in the
// session posts keys), desktopRefusal() says what the user can do, and such a
// refusal does not hold the onboarding back: the take's text is left on the
// clipboard for the user to paste.
// Every answer comes from platform::PermissionSystem::shared() (the cases
// are its Permission); nothing is cached and no change is announced: callers
// re-read isGranted().
//
// Threads: isGranted() and request() may be called from any thread; request()
// hops to the main thread only to start the Accessibility guide (Trust) and
// ends on the executor it started on. A refusal is a normal result (false),
// never an error; opening the desktop's settings reports nothing back.

#include "platform/permissions/PermissionSystem.hpp"

#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <array>
#include <optional>

namespace veltrin {

class Trust;

using Permission = platform::Permission;

namespace permission {

// camera, microphone, accessibility, in that order.
inline constexpr std::array<Permission, 3> allCases { Permission::camera, Permission::microphone,
    Permission::accessibility };

// "camera", "microphone", "accessibility"; id() is the same text.
[[nodiscard]] QString rawValue(Permission permission);
[[nodiscard]] inline QString id(Permission permission)
{
    return rawValue(permission);
}
// The case whose raw value is exactly `rawValue` (case-sensitive), else none.
[[nodiscard]] std::optional<Permission> from(const QString& rawValue);

[[nodiscard]] QString title(Permission permission);
[[nodiscard]] QString subtitle(Permission permission);
// A symbol name of platform/ui/Symbols.
[[nodiscard]] QString icon(Permission permission);

// Read from the system now; any thread.
[[nodiscard]] bool isGranted(Permission permission);
// What the user can do about a refusal only the desktop can lift; empty while
// the permission is granted or while request() can help. Any thread.
[[nodiscard]] QString desktopRefusal(Permission permission);
// Granted, or refused by the desktop alone: nothing the program asks helps,
// so the onboarding goes on without it.
[[nodiscard]] bool isSettled(Permission permission);

// A refusal only the desktop can lift: starts nothing and returns isGranted()
// (the guide cannot help there).
// Accessibility not yet granted: starts `trust` (the guide) on the main thread
// and returns the granted state right after it was set up (the guide's outcome
// reaches the user interface by telemetry and by bringing the application to
// the front). Every other case: starts the desktop's settings program at the
// permission's panel (PermissionSystem::openSettings) and returns isGranted()
// read after it was handed over. Never throws.
[[nodiscard]] QCoro::Task<bool> request(Permission permission, Trust& trust);

} // namespace permission
} // namespace veltrin
