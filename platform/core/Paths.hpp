#pragma once
// Where the program keeps its files, in the places a Linux desktop expects them.
//
// The application support folder is $XDG_DATA_HOME (~/.local/share), the
// caches folder $XDG_CACHE_HOME (~/.cache); defaults live under
// $XDG_CONFIG_HOME (~/.config). One overridable root moves every folder below a
// directory of the caller's choice, so tests never touch the real home.
//
// Thread-safe: every member may be called from any thread.

#include <QString>
#include <optional>

namespace veltrin::platform {

namespace Paths {

[[nodiscard]] QString applicationSupport();
[[nodiscard]] QString caches();
[[nodiscard]] QString configuration();
// A folder only this user can enter (mode 0700), made on first use; in place
// of the shared temporary directory. Empty when it cannot be made.
[[nodiscard]] QString privateTemporary();

// Puts every folder above below `root` ("data", "cache", "config", "tmp");
// an empty root goes back to the XDG folders.
void overrideRoot(const QString& root);

// The one way a name from outside (a service id, a folder name, an app id)
// becomes a path: accepted only when it is one non-empty component, with
// no "/", no NUL and neither "." nor "..".
[[nodiscard]] bool isSingleComponent(const QString& name);
[[nodiscard]] std::optional<QString> child(const QString& folder, const QString& name);

} // namespace Paths

} // namespace veltrin::platform
