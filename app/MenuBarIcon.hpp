#pragma once
// The tray picture: the brand mark filled in one colour on a transparent
// 18 x 18 point square, drawn for the panel it sits on: light on the panel of
// a dark desktop colour scheme, dark otherwise, or in the foreground colour
// the tray host publishes for its panel. A thin edge in the opposite colour
// keeps the mark readable on a panel whose shade the scheme does not tell
// (a dark panel on a light desktop). Main thread only.

#include <QColor>
#include <QIcon>
#include <QImage>

#include <optional>

namespace veltrin {

namespace MenuBarIcon {

inline constexpr int points = 18;

// At 1x and 2x, filled with `foreground` when the tray host gave one, else
// colour(darkPanel); marked as a mask for trays that colour their icons themselves.
[[nodiscard]] QIcon image(bool darkPanel, std::optional<QColor> foreground = std::nullopt);
// The mark's colour on a dark or a light panel.
[[nodiscard]] QColor colour(bool darkPanel);
// The colour of the edge around a mark filled with `fill`: whichever of the
// two panel colours stands out more from it.
[[nodiscard]] QColor edge(const QColor& fill);
// The mark on a square of `pixels`, filled with `fill` and edged with `edge`
// (none: no edge).
[[nodiscard]] QImage render(int pixels, const QColor& fill, std::optional<QColor> edge = std::nullopt);

} // namespace MenuBarIcon

} // namespace veltrin
