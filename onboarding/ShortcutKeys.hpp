#pragma once
// The key caps a scene pictures for the dictation shortcut.

#include "dictation/Shortcut.hpp"
#include "onboarding/SceneKey.hpp"

#include <QList>

namespace veltrin {

// Function (when shown), control, option, shift, command, then the key.
[[nodiscard]] QList<SceneKey> sceneKeys(const Shortcut& shortcut);

} // namespace veltrin
