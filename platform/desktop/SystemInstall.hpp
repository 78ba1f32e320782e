#pragma once
// Whether a bundle is a system install: one that the system's package manager
// put in place, and alone updates and removes. The Debian package installs
// the file Contents/Resources/package-manager in the bundle (and takes it
// away with the bundle); a bundle that was built, copied or placed by the
// installer has none, so a copy of the bundle unpacked anywhere (a test's
// temporary root) is known by its marker alone, not by where it lies.
//
// A system install leaves the desktop's view of it to the package: its
// desktop entry, its icons and the handler of its links are the system's
// (/usr/share), so the program writes none of its own over them; and its
// files are the package manager's, so the program never replaces them.
//
// Any thread; each call looks at the file system.

#include "platform/core/Bundle.hpp"

#include <QLatin1StringView>

namespace veltrin::platform {

// The marker's name in Contents/Resources. Stored in packages: never rename.
inline constexpr QLatin1StringView systemInstallMarker { "package-manager" };

[[nodiscard]] bool isSystemInstall(const Bundle& bundle);

} // namespace veltrin::platform
