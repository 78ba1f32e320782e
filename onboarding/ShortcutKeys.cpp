/*
 * Turns a shortcut's modifier flags and key into keycaps, testing the flags one by one so that the
 * order of the caps is fixed.
 */
#include "onboarding/ShortcutKeys.hpp"

namespace veltrin {

QList<SceneKey> sceneKeys(const Shortcut& shortcut)
{
    using namespace platform::ModifierFlags;
    const quint64 modifiers = shortcut.modifiers();
    QList<SceneKey> keys;
    if (modifiers & function)
        keys.append(SceneKey::of(SceneKey::Kind::function));
    if (modifiers & control)
        keys.append(SceneKey::of(SceneKey::Kind::control));
    if (modifiers & option)
        keys.append(SceneKey::of(SceneKey::Kind::option));
    if (modifiers & shift)
        keys.append(SceneKey::of(SceneKey::Kind::shift));
    if (modifiers & command)
        keys.append(SceneKey::of(SceneKey::Kind::command));
    // When keyCode() tests false the list ends with the modifiers, and is empty without them.
    if (shortcut.keyCode())
        keys.append(SceneKey::key(shortcut.keyName()));
    return keys;
}

} // namespace veltrin
