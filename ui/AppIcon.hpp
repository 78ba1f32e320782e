#pragma once
// The application's icon for launchers, taskbars and window frames: the
// brand mark in white on a rounded square of the brand colour. The same
// strokes as the tray picture, in the mark's own square of 256 units.
// Drawing needs no application object; any thread.

#include <QByteArray>
#include <QColor>
#include <QIcon>
#include <QImage>

namespace veltrin {

namespace AppIcon {

inline constexpr QColor brand { 0xE2, 0x3D, 0x7A };
inline constexpr QColor mark { 0xFF, 0xFF, 0xFF };

// The icon on a square of `pixels`.
[[nodiscard]] QImage render(int pixels);
// The same drawing as an SVG document (the scalable icon).
[[nodiscard]] QByteArray svg();
// The icon at the sizes the desktop entry installs; needs a QGuiApplication.
[[nodiscard]] QIcon icon();

} // namespace AppIcon

} // namespace veltrin
