#pragma once
// The brand mark that the tray icon, the application icon and the insights'
// own entry draw: three ellipses in a square of 256 units, each turned by -13
// degrees about its own centre.

#include <QPointF>

#include <array>

class QPainter;

namespace veltrin::BrandMark {

struct Stroke {
    double x; // centre, units of the 256 square
    double y;
    double width;
    double height;
};
inline constexpr double strokeAngle = -13.0; // degrees
inline constexpr std::array<Stroke, 3> strokes { {
    { 165, 63, 73.688, 35.088 },
    { 128, 128, 99.846, 45.154 },
    { 91, 193, 71.818, 33.994 },
} };

// Fills the three ellipses with the painter's brush, the mark's centre
// (128, 128) at `centre` and 92 units of it spanning `half` of the painter's
// units (the mark is 184 units across where it is drawn whole).
void paint(QPainter& painter, QPointF centre, double half);

} // namespace veltrin::BrandMark
