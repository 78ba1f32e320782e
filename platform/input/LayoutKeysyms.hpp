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

// The keysyms of `text`, one per character (a line break is Return, a tab
// Tab), when each of them is on the first layout of `keymap` (xkbcommon's
// text format), on a key of a code up to 255, at a level that its Shift and
// level three keys reach; none when any character is not, or the keymap does
// not compile.
[[nodiscard]] std::optional<std::vector<uint32_t>> layoutKeysyms(const QString& text, const QByteArray& keymap);

} // namespace veltrin::platform
