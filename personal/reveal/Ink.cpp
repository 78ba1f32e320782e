#include "personal/reveal/Ink.hpp"

#include <algorithm>

namespace veltrin {

Ink Ink::make(const QColor& accent, bool pink, bool dark)
{
    Ink ink;
    ink.dark = dark;
    ink.scene = SceneTokens::make(accent, dark);
    if (dark) {
        ink.text = ink.scene.accentInk;
        ink.end = ink.scene.accent2;
    } else {
        const OKLab::Lch text = OKLab(ink.scene.accent).lch();
        ink.text = OKLab::fromLch(std::min(text.l, lightTextCeiling), text.c, text.h).color();
        const OKLab::Lch end = OKLab(ink.scene.accentInk).lch();
        ink.end = OKLab::fromLch(std::min(end.l + 0.04, lightEndCeiling), end.c, end.h + 16).color();
    }
    // A pink accent is too near red to mark mistakes: they go grey beside it.
    ink.wrong = pink ? srgb(dark ? 0x98989D : 0x6E6E73) : srgb(dark ? 0xFF6B61 : 0xD0453B);
    ink.wink = SceneTokens::mix(ink.wrong, ink.scene.gray, dark ? 0.38 : 0.5);
    return ink;
}

} // namespace veltrin
