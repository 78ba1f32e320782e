#pragma once
// The named colours (red, orange, …, label) as two fixed tables, one for the
// light and one for the dark appearance. Pure, any thread.

#include <QColor>

namespace veltrin::platform {

enum class NamedColor {
    red,
    orange,
    yellow,
    green,
    mint,
    teal,
    cyan,
    blue,
    indigo,
    purple,
    pink,
    brown,
    gray,
    label,
    secondaryLabel,
    tertiaryLabel,
    quaternaryLabel,
    separator,
    textBackground,
    windowBackground,
    controlBackground,
    selectedContentBackground,
};

[[nodiscard]] QColor namedColor(NamedColor name, bool dark);

} // namespace veltrin::platform
