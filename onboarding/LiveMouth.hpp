#pragma once
// The lip geometry of one mouth pose on the dotted head, in the head's model
// units: fifteen parameters made from the pose, the upper and lower lip
// curves, arc-length tables that keep the lip dots evenly spaced as the
// mouth moves, a table that lets the skin dots around the mouth follow the
// lips, and the 151 lip dots. Pure arithmetic; made once per pose.

#include "lipreading/MouthPose.hpp"
#include "onboarding/LowerFace.hpp"

#include <array>
#include <vector>

namespace veltrin {

class LiveMouth {
public:
    static constexpr double innerWidth = 0.88;
    static constexpr int count = (2 * 11 - 2) + (2 * 9 - 2) + 115;
    static constexpr int samples = 97; // per arc table run
    static constexpr int rows = 129; // of the following table

    struct Dot {
        Vec3 p; // x, y, depth
        int kind; // 2 outer lip line, 1 inner lip line, 0 lip surface
        double u; // position along the mouth, for the colour gradient
        double ny; // the height whose surface normal and depth the dot takes
    };
    struct Follow {
        double top, bottom, up, down;
    };
    struct Skin {
        Vec3 q;
        double a; // visibility
    };

    explicit LiveMouth(const MouthPose& pose);

    // The parameters.
    double J, liftPos, liftNeg, halfPos, halfNeg, innerW, pw, eU, eL, openUp, openDown, kU, kL, push, full;
    [[nodiscard]] const std::vector<double>& arcs() const { return m_arcs; }
    [[nodiscard]] const std::vector<double>& follows() const { return m_follows; }

    [[nodiscard]] double half(double x) const;
    [[nodiscard]] double x(double t) const { return t * half(t); }
    [[nodiscard]] double base(double x) const;
    [[nodiscard]] double open(double x) const;
    [[nodiscard]] double gapUp(double x) const;
    [[nodiscard]] double thickUp(double x) const;
    [[nodiscard]] double gapLow(double x) const;
    [[nodiscard]] double jawLow(double x) const;
    [[nodiscard]] double thickLow(double x) const;
    [[nodiscard]] double innerTop(double x) const { return base(x) + gapUp(x); }
    [[nodiscard]] double outerTop(double x) const { return innerTop(x) + thickUp(x); }
    [[nodiscard]] double innerBottom(double x) const { return base(x) - gapLow(x); }
    [[nodiscard]] double outerBottom(double x) const { return innerBottom(x) - thickLow(x); }
    [[nodiscard]] double jawDrop(double x, double b) const;

    // A parameter moved so the dot keeps its share of arc length of the rest
    // mouth's curve c (0 outer top, 1 outer bottom, 2 inner top, 3 inner bottom).
    [[nodiscard]] double warp(int curve, double x) const;
    // The lips' outer heights and shifts from rest near x (interpolated rows).
    [[nodiscard]] Follow follow(double x) const;
    // 1 outside the lips, 0 inside them, fading over 0.012 beyond them.
    [[nodiscard]] double clear(double x, double y) const;
    // Where a skin dot at p with jaw weight w is drawn for this mouth.
    [[nodiscard]] Skin skin(Vec3 p, double w) const;
    // Empties `into` (keeping its storage) and fills in the 151 lip dots.
    void points(std::vector<Dot>& into) const;
    // Whether a skin dot at p follows the mouth.
    [[nodiscard]] static bool moves(Vec3 p);

    [[nodiscard]] static const std::array<double, 11>& outer();
    [[nodiscard]] static const std::array<double, 9>& inner();
    struct SurfaceEntry {
        double u, v;
        bool upper;
    };
    [[nodiscard]] static const std::vector<SurfaceEntry>& surface();

private:
    struct WithoutFollows { };
    LiveMouth(const MouthPose& pose, WithoutFollows);
    [[nodiscard]] static const LiveMouth& restMouth();
    [[nodiscard]] double curve(int c, double x) const;
    [[nodiscard]] double range(int c) const { return c < 2 ? 1.0 : innerW; }
    [[nodiscard]] double parameterAt(int c, double length) const;

    std::vector<double> m_arcs; // 4 runs of 97 cumulative lengths
    std::vector<double> m_follows; // 129 rows of (top, bottom, up, down)
};

} // namespace veltrin
