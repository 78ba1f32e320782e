/*
 * Looks a colour up by name and appearance. Hues are opaque RGB values, while greys go through a
 * helper that also takes an alpha. Nothing is stored, so a caller must ask again when the
 * appearance changes.
 */
#include "platform/ui/NamedColors.hpp"

namespace veltrin::platform {
namespace {

// Level runs from 0 to 255 and alpha from 0 to 1. Level 236 becomes 236 / 255, about 0.925, the
// scale fromRgbF expects.
QColor grey(int level, double alpha)
{
    return QColor::fromRgbF(level / 255.0f, level / 255.0f, level / 255.0f, float(alpha));
}

} // namespace

QColor namedColor(NamedColor name, bool dark)
{
    // There is no default case, so a compiler can warn when a new enumerator has no colour here.
    switch (name) {
    case NamedColor::red:
        return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
    case NamedColor::orange:
        return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
    case NamedColor::yellow:
        return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
    case NamedColor::green:
        return dark ? QColor(50, 215, 75) : QColor(40, 205, 65);
    case NamedColor::mint:
        return dark ? QColor(99, 230, 226) : QColor(0, 199, 190);
    case NamedColor::teal:
        return dark ? QColor(64, 200, 224) : QColor(48, 176, 199);
    case NamedColor::cyan:
        return dark ? QColor(100, 210, 255) : QColor(50, 173, 230);
    case NamedColor::blue:
        return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
    case NamedColor::indigo:
        return dark ? QColor(94, 92, 230) : QColor(88, 86, 214);
    case NamedColor::purple:
        return dark ? QColor(191, 90, 242) : QColor(175, 82, 222);
    case NamedColor::pink:
        return dark ? QColor(255, 55, 95) : QColor(255, 45, 85);
    case NamedColor::brown:
        return dark ? QColor(172, 142, 104) : QColor(162, 132, 94);
    case NamedColor::gray:
        return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
    case NamedColor::label:
        // Labels are white or black with partial alpha, so what lies behind shows through and
        // their final shade depends on it.
        return dark ? grey(255, 0.85) : grey(0, 0.85);
    case NamedColor::secondaryLabel:
        return dark ? grey(255, 0.55) : grey(0, 0.5);
    case NamedColor::tertiaryLabel:
        return dark ? grey(255, 0.25) : grey(0, 0.26);
    case NamedColor::quaternaryLabel:
        return dark ? grey(255, 0.1) : grey(0, 0.1);
    case NamedColor::separator:
        return dark ? grey(255, 0.1) : grey(0, 0.1);
    case NamedColor::textBackground:
        return dark ? grey(30, 1.0) : grey(255, 1.0);
    case NamedColor::windowBackground:
        // Backgrounds have full alpha, unlike the labels and the separator.
        return dark ? grey(50, 1.0) : grey(236, 1.0);
    case NamedColor::controlBackground:
        return dark ? grey(30, 1.0) : grey(255, 1.0);
    case NamedColor::selectedContentBackground:
        return dark ? QColor(0, 88, 208) : QColor(0, 99, 225);
    }
    // Reached only by a value outside the enumerators; the result is an invalid QColor.
    return {};
}

} // namespace veltrin::platform
