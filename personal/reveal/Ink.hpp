#pragma once
// The colour set of the personal-model reveal: the scene colours of the
// accent and appearance, and the reveal's own text, end, wrong-text and
// struck-text colours derived from them. The reveal's frame builds one each
// time it lays its page out and hands it to every screen, so a change of
// accent or appearance recolours the reveal at once. Plain value, any thread.

#include "ui/SceneTokens.hpp"

#include <QColor>

namespace veltrin {

struct Ink {
    bool dark = false;
    SceneTokens scene;
    QColor text; // the accent's text colour; light: never lighter than OKLab 0.56
    QColor end; // the far end of the accent's gradients; light: never lighter than 0.66
    QColor wrong; // the default model's wrong words: grey beside a pink accent, else red
    QColor wink; // `wrong` toned towards the scene's grey

    // `accent` resolved for the appearance as SceneTokens::make takes it;
    // `pink` tells whether it is the user's pink accent.
    [[nodiscard]] static Ink make(const QColor& accent, bool pink, bool dark);

    static constexpr double lightTextCeiling = 0.56; // OKLab lightness
    static constexpr double lightEndCeiling = 0.66;
};

} // namespace veltrin
