/*
 * Computes one colour afresh from an accent and a theme flag, using the scene tokens' accent, not
 * the raw one.
 */
#include "onboarding/controls/PageGlow.hpp"

#include "ui/SceneTokens.hpp"

namespace veltrin {

QColor PageGlow::of(const QColor& accent, bool dark)
{
    const SceneTokens tokens = SceneTokens::make(accent, dark);
    const QColor base = dark ? QColor(0x1E, 0x1E, 0x1E) : QColor(Qt::white);
    return SceneTokens::mix(tokens.accent, base, dark ? 0.13 : 0.08);
}

} // namespace veltrin
