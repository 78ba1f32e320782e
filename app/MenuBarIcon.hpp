#pragma once
// The tray picture: the brand mark filled in one colour on a transparent
// 18 x 18 point square, drawn once on first use and kept for the run. Main
// thread only (the first use reads the application palette).

#include <QColor>
#include <QIcon>
#include <QImage>

namespace veltrin {

class MenuBarIcon {
public:
    MenuBarIcon() = delete;

    static constexpr int points = 18;

    // At 1x and 2x, in the palette's window-text colour, marked as a mask for
    // trays that colour their icons themselves. Drawn on the first call.
    [[nodiscard]] static QIcon image();
    // The mark on a square of `pixels`, filled with `colour`.
    [[nodiscard]] static QImage render(int pixels, const QColor& colour);
};

} // namespace veltrin
