#pragma once
// Type in pixel sizes: every size is in logical pixels. Text
// sets in Inter with Noto Color Emoji behind it for emoji. Inter's digits
// are proportional and Qt 6.4 cannot switch on OpenType features, so text
// that needs monospaced digits is laid out by tabularAdvances:
// every digit takes the width of the widest digit, centred in it.
// Any thread that may use fonts (the GUI thread).

#include <QFont>
#include <QList>
#include <QString>

#include <optional>

namespace veltrin::platform {

class TypeScale {
public:
    // Inter at `pixels` (fractional sizes kept) and `weight`.
    [[nodiscard]] static QFont font(double pixels, QFont::Weight weight = QFont::Normal);

    // The advance of each UTF-16 unit of `text` in `font` when digits are
    // monospaced (a unit inside a surrogate pair or a combining mark gets 0;
    // its width is on the unit it joins).
    [[nodiscard]] static QList<double> tabularAdvances(const QString& text, const QFont& font);
    // Their sum.
    [[nodiscard]] static double tabularWidth(const QString& text, const QFont& font);
    // The width every digit takes in `font`.
    [[nodiscard]] static double digitWidth(const QFont& font);

    // The advance of `text` set in font(pixels, weight), with `kern` pixels
    // of letter spacing after every character when given: the one measure
    // both a layout and the drawing it plans use, so drawn text has the
    // planned width.
    [[nodiscard]] static double width(
        const QString& text, double pixels, QFont::Weight weight = QFont::Normal, std::optional<double> kern = {});
    // font(pixels, weight) with that letter spacing.
    [[nodiscard]] static QFont font(double pixels, QFont::Weight weight, std::optional<double> kern);
};

} // namespace veltrin::platform
