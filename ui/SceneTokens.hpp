#pragma once
// The colours of every onboarding drawing, made from the accent colour and
// whether the appearance is dark: fixed greys per appearance and two accent
// shades derived in OKLab. Equality compares `dark` and `accent` only; the
// rest follows from them. Plain value, any thread (used on the main thread).

#include "ui/OKLab.hpp"

#include <QColor>
#include <QList>

#include <utility>

namespace veltrin {

struct SceneTokens {
    bool dark = false;
    QColor background, ink, gray, dim, faint, hair, object, object2, shadow;
    QColor accent; // the accent as given, in sRGB
    QColor accentInk; // the accent at a lightness readable on the background
    QColor accent2; // a lighter neighbour of accentInk, turned 16° in hue

    [[nodiscard]] QList<QColor> accentGradient() const { return { accentInk, accent2 }; }
    [[nodiscard]] QColor accentSoft() const;
    [[nodiscard]] QColor accentLine() const;

    // `accent` is the accent colour already resolved for the appearance
    // (the system's pink differs between light and dark).
    [[nodiscard]] static SceneTokens make(const QColor& accent, bool dark);
    // Every colour clear, not dark: stands in before real tokens are known.
    [[nodiscard]] static const SceneTokens& placeholder();
    // The OKLab values behind accentInk and accent2.
    [[nodiscard]] static std::pair<OKLab, OKLab> shades(const QColor& accent, bool dark);
    // The colour t of the way from `second` to `first`, mixed in OKLab, alpha too.
    [[nodiscard]] static QColor mix(const QColor& first, const QColor& second, double t);
    [[nodiscard]] static QColor shift(const QColor& color, double lightness = 0, double chroma = 1, double hue = 0);

    friend bool operator==(const SceneTokens& x, const SceneTokens& y)
    {
        return x.dark == y.dark && x.accent == y.accent;
    }
};

} // namespace veltrin
