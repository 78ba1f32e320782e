#pragma once
// A text as the keysyms that type it on a keyboard layout: what a remote
// desktop keyboard that takes keysyms (the desktop portal's) needs, since it
// drops without a word every keysym that the user's layout lacks.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace veltrin::platform {

// A character's keysym, and where the compositor presses it.
struct LayoutKey {
    uint32_t keysym = 0;
    // The code of the one key that carries the keysym, at one level: the key
    // the compositor presses for it. 0 when the keysym is on more than one
    // key or level, where the compositor may press any of them.
    uint32_t key = 0;
    // Whether that level is the key's first, with no modifier held: no
    // Shift or level three key pressed around it by the compositor.
    bool plain = false;

    friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
};

// The keys of `text`, one per character (a line break is Return, a tab Tab),
// when each of them is on the first layout of `keymap` (xkbcommon's text
// format), on a key of a code up to 255, at a level that its Shift and level
// three keys reach; none when any character is not, or the keymap does not
// compile.
[[nodiscard]] std::optional<std::vector<LayoutKey>> layoutKeysyms(const QString& text, const QByteArray& keymap);

} // namespace veltrin::platform
