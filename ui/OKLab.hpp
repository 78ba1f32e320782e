#pragma once
// A colour in the OKLab space (Björn Ottosson's published transform), with
// conversion from and to sRGB, mixing and shifts of lightness, chroma and
// hue. Conversion from a colour reads its sRGB components without clamping
// (extended values pass through); conversion back clips each channel to 0…1.
// Plain value, any thread.

#include <QColor>

namespace veltrin {

struct OKLab {
    double l = 0; // lightness, 0…1
    double a = 0;
    double b = 0;

    struct Lch {
        double l, c, h; // h in degrees, −180…180
    };

    OKLab() = default;
    OKLab(double l, double a, double b)
        : l(l)
        , a(a)
        , b(b)
    {
    }
    // The colour's coordinates; its alpha is ignored.
    explicit OKLab(const QColor& color);

    // sRGB at alpha 1 (or `alpha`), channels clipped to 0…1.
    [[nodiscard]] QColor color(double alpha = 1.0) const;
    [[nodiscard]] Lch lch() const;
    [[nodiscard]] static OKLab fromLch(double l, double c, double hDegrees);
    // t·this + (1 − t)·other, coordinate by coordinate.
    [[nodiscard]] OKLab mix(const OKLab& other, double t) const;
    // Lightness moved by `lightness` (clamped to 0…1), chroma scaled by
    // `chroma`, hue turned by `hue` degrees.
    [[nodiscard]] OKLab shift(double lightness = 0, double chroma = 1, double hue = 0) const;
};

// The sRGB colour of 0xRRGGBB (only the low 24 bits are read).
[[nodiscard]] QColor srgb(quint32 hex, double alpha = 1.0);

} // namespace veltrin
