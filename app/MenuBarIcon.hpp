#pragma once
// The tray picture: the brand mark filled in one colour on a transparent
// 18 x 18 point square, drawn for the panel it sits on: light on the panel of
// a dark desktop colour scheme, dark otherwise. Each form is drawn on first
// use and kept for the run. Main thread only.

#include <QColor>
#include <QIcon>
#include <QImage>

namespace veltrin {

namespace MenuBarIcon {

inline constexpr int points = 18;

// At 1x and 2x in colour(darkPanel), marked as a mask for trays that
// colour their icons themselves.
[[nodiscard]] QIcon image(bool darkPanel);
// The mark's colour on a dark or a light panel.
[[nodiscard]] QColor colour(bool darkPanel);
// The mark on a square of `pixels`, filled with `colour`.
[[nodiscard]] QImage render(int pixels, const QColor& colour);

} // namespace MenuBarIcon

} // namespace veltrin
