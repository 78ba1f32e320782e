#pragma once
// The first-run flow. For now only its brand mark, which the tray icon draws:
// three ellipses in a square of 256 units, each turned by -13 degrees about
// its own centre.

#include <array>

namespace veltrin {

class Onboarding {
public:
    Onboarding() = delete;

    struct Stroke {
        double x; // centre, units of the 256 square
        double y;
        double width;
        double height;
    };
    static constexpr double strokeAngle = -13.0; // degrees
    static constexpr std::array<Stroke, 3> strokes { {
        { 165, 63, 73.688, 35.088 },
        { 128, 128, 99.846, 45.154 },
        { 91, 193, 71.818, 33.994 },
    } };
};

} // namespace veltrin
